// StreamingVADProcessor.cpp - chunking of streamed audio and the segmenter's state machine.
#include "SpeechVAD/VAD/StreamingVADProcessor.h"

#include "Platform/Foundation/Invariant.h"

#include <array>

namespace SpeechVAD {

namespace {

    // Joins the call operators of several lambdas in one object, so std::visit picks one by state
    // type. A state without a matching lambda does not compile.
    template <class... Visitors> struct Overloaded : Visitors... {
        using Visitors::operator()...;
    };
    template <class... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

StreamingVADProcessor::StreamingVADProcessor(std::shared_ptr<AudioCommon::StreamingVADProvider> model, VADConfig config)
    : m_model(std::move(model))
    , m_config(config)
{
    TAVRIN_INVARIANT(m_model != nullptr, "StreamingVADProcessor: no model");
    // scoreChunk() always hands over 512 samples, so a model with another chunk size is refused at
    // construction.
    TAVRIN_INVARIANT(m_model->chunkSize() == static_cast<int>(samplesPerChunk),
        "StreamingVADProcessor: the model must take 512-sample chunks");
}

void StreamingVADProcessor::scoreChunk(std::span<const float> chunk, std::vector<VADEvent>& events)
{
    const float probability = m_model->processChunk(chunk);
    // The start time of the chunk, taken before the counter advances: the third chunk gets 2 ×
    // 0.032 = 0.064 s. Multiplying the count avoids the rounding error a running sum would gather.
    const float time = static_cast<float>(m_chunkCount) * chunkDuration;
    ++m_chunkCount;
    for (const VADEvent& event : step(probability, time))
        events.push_back(event);
}

std::vector<VADEvent> StreamingVADProcessor::process(std::span<const float> samples)
{
    // Fewer than 512 samples stay here between calls: 1000 samples score one chunk and leave 488,
    // and 100 more score another and leave 76.
    m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
    std::vector<VADEvent> events;
    std::size_t consumed = 0;
    while (m_buffer.size() - consumed >= samplesPerChunk) {
        scoreChunk(std::span<const float>(m_buffer).subspan(consumed, samplesPerChunk), events);
        consumed += samplesPerChunk;
    }
    // Erased once after the loop, because the spans passed to scoreChunk() point into the buffer.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
    return events;
}

std::vector<VADEvent> StreamingVADProcessor::step(float probability, float time)
{
    // The end of this chunk; durations are measured up to here, while states record chunk starts.
    const float now = time + chunkDuration;
    std::vector<VADEvent> events;
    if (std::holds_alternative<Silence>(m_state)) {
        // The first loud chunk only opens the pending state. With a minimum of 0.25 s, speech is
        // reported at the eighth chunk (0.256 s), dated back to the first.
        if (probability >= m_config.onset)
            m_state = PendingSpeech { time };
    } else if (const auto* pendingSpeech = std::get_if<PendingSpeech>(&m_state)) {
        const float start = pendingSpeech->startTime;
        // A score between offset and onset keeps pending speech alive.
        if (probability < m_config.offset) {
            m_state = Silence {};
        } else if (now - start >= m_config.minSpeechDuration) {
            events.push_back(VADEvent::speechStarted(start));
            m_state = Speech { start };
        }
    } else if (const auto* speech = std::get_if<Speech>(&m_state)) {
        if (probability < m_config.offset)
            m_state = PendingSilence { speech->startTime, time };
    } else if (const auto* pendingSilence = std::get_if<PendingSilence>(&m_state)) {
        // Copied out first, because assigning m_state destroys the alternative `pendingSilence`
        // points to.
        const AudioCommon::SpeechSegment segment { pendingSilence->speechStart, pendingSilence->silenceStart };
        // Only a score at onset or above resumes speech; one between offset and onset lets the
        // silence run on. With a minimum of 0.1 s it takes four chunks (0.128 s), and the segment
        // still ends where the silence began.
        if (probability >= m_config.onset) {
            m_state = Speech { segment.startTime };
        } else if (now - segment.endTime >= m_config.minSilenceDuration) {
            events.push_back(VADEvent::speechEnded(segment));
            m_state = Silence {};
        }
    }
    return events;
}

std::vector<VADEvent> StreamingVADProcessor::flush()
{
    std::vector<VADEvent> events;
    // The zero-padded rest counts as a whole chunk, so `end` below can lie up to one chunk past
    // the last real sample.
    if (!m_buffer.empty()) {
        std::array<float, samplesPerChunk> chunk {};
        std::copy(m_buffer.begin(), m_buffer.end(), chunk.begin());
        m_buffer.clear();
        scoreChunk(chunk, events);
    }
    const float end = static_cast<float>(m_chunkCount) * chunkDuration;
    std::visit(Overloaded {
                   [&](const PendingSpeech& pending) {
                       // step() tests the length only from the second chunk on, so a run that
                       // began with the last chunk can still qualify here, for instance with a
                       // minimum of 0.02 s.
                       if (end - pending.startTime >= m_config.minSpeechDuration) {
                           events.push_back(VADEvent::speechStarted(pending.startTime));
                           events.push_back(VADEvent::speechEnded({ pending.startTime, end }));
                       }
                   },
                   [&](const Speech& speech) {
                       events.push_back(VADEvent::speechEnded({ speech.startTime, end }));
                   },
                   [&](const PendingSilence& pending) {
                       // The stream is over, so the minimum silence is not awaited.
                       events.push_back(VADEvent::speechEnded({ pending.speechStart, pending.silenceStart }));
                   },
                   [](const Silence&) {},
               },
        m_state);
    // The chunk count and the model's state are kept: audio processed after a flush continues the
    // same time line until reset().
    m_state = Silence {};
    return events;
}

void StreamingVADProcessor::reset()
{
    // Drops buffered samples and any open segment without an event; call flush() first to receive
    // them.
    m_buffer.clear();
    m_chunkCount = 0;
    m_state = Silence {};
    m_model->resetState();
}

} // namespace SpeechVAD
