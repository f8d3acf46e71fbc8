// VADChunkedTranscriber.cpp - the chunking run: segmenter events to cuts, cuts to engine calls, texts joined.
#include "TavrinMac/Transcription/VADChunkedTranscriber.h"

#include "Platform/Async/Settled.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Logger.h"
#include "SpeechVAD/VAD/StreamingVADProcessor.h"
#include "SpeechVAD/VAD/VADConfig.h"
#include "TavrinMac/Transcription/CapturedSamples.h"
#include "TavrinMac/Text/ParagraphPreference.h"
#include "TavrinMac/Transcription/Log.h"
#include "TavrinMac/Transcription/WatchedVADProvider.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TavrinMac {

using Platform::Async::ChannelSender;
using Platform::Async::Task;
using Platform::Async::TaskHandle;
using SpeechVAD::VADEvent;

namespace {

    // The text of one transcribed utterance (never empty) and the pause that preceded it.
    struct TimedChunk {
        std::string text;
        double gapBefore = 0;
    };

    // What one chunking run keeps between buffers.
    struct ChunkingState {
        bool paragraphBreaks = true;
        std::vector<float> pending; // 16 kHz samples since the last cut
        std::vector<TimedChunk> chunks;
        std::string joined;
        double pendingGap = 0;
        double lastSpeechEnd = 0;
        bool inSpeech = true; // so the silence before the first utterance never counts as a pause
        bool eventsSinceCut = false;

        // Applies one segmenter event; true when it ends a segment and samples are waiting to be cut.
        bool walk(const VADEvent& event)
        {
            switch (event.kind()) {
            case VADEvent::Kind::speechStarted:
                if (!inSpeech)
                    pendingGap += std::max(0.0, static_cast<double>(event.time()) - lastSpeechEnd);
                inSpeech = true;
                return false;
            case VADEvent::Kind::speechEnded:
                lastSpeechEnd = static_cast<double>(event.segment().endTime);
                inSpeech = false;
                return !pending.empty();
            }
            return false;
        }

        // Keeps a recognised utterance and extends the joined text with it.
        void store(std::string text)
        {
            TimedChunk chunk { std::move(text), pendingGap };
            if (!chunks.empty())
                joined += paragraphBreaks && chunk.gapBefore >= VADChunkedTranscriber::paragraphPause ? "\n\n" : " ";
            joined += chunk.text;
            chunks.push_back(std::move(chunk));
            pendingGap = 0;
        }
    };

    // The engine's text for one utterance; no value when the batch call failed.
    Task<std::optional<std::string>> transcribeUtterance(
        std::shared_ptr<SpeechEngine> engine, std::vector<float> samples, Platform::Locale::Locale locale)
    {
        auto call
            = engine->transcribeAudio(std::move(samples), static_cast<int>(detectionSampleRate), std::move(locale));
        auto transcribed = co_await Platform::Async::settled(std::move(call));
        if (transcribed)
            co_return std::move(transcribed.value());
        if (const auto* error = transcribed.errorAs<std::exception>())
            TranscriptionLog::chunking().warning(std::string("utterance not transcribed: ") + error->what());
        else
            TranscriptionLog::chunking().warning("utterance not transcribed");
        co_return std::nullopt;
    }

} // namespace

VADChunkedTranscriber::VADChunkedTranscriber(Platform::Async::MainLoop& loop, std::shared_ptr<SpeechEngine> engine,
    std::shared_ptr<AudioCommon::StreamingVADProvider> vad, const Platform::Foundation::Preferences& preferences)
    : m_loop(loop)
    , m_engine(std::move(engine))
    , m_vad(std::make_shared<WatchedVADProvider>(std::move(vad)))
    , m_vadProcessor(std::make_unique<SpeechVAD::StreamingVADProcessor>(m_vad, SpeechVAD::VADConfig::sileroDefault))
    , m_preferences(preferences)
{
    TAVRIN_INVARIANT(m_engine != nullptr, "VADChunkedTranscriber: no engine");
}

VADChunkedTranscriber::~VADChunkedTranscriber() = default;

TranscriptionResultStream VADChunkedTranscriber::transcribe(
    AudioBufferStream stream, Platform::Audio::AudioFormat format, Platform::Locale::Locale locale)
{
    auto ends = Platform::Async::makeChannel<TranscriptionResult>();
    Platform::Async::startTask(
        m_loop, chunkingRun(weak_from_this(), std::move(ends.sender), std::move(stream), format, std::move(locale)));
    return std::move(ends.receiver);
}

Task<void> VADChunkedTranscriber::chunkingRun(std::weak_ptr<VADChunkedTranscriber> transcriber,
    ChannelSender<TranscriptionResult> output, AudioBufferStream input, Platform::Audio::AudioFormat format,
    Platform::Locale::Locale locale)
{
    // Held from here to the end of the run, so the last utterance is transcribed after the session
    // has let go of the transcriber.
    const std::shared_ptr<VADChunkedTranscriber> self = transcriber.lock();
    if (!self) {
        output.finish();
        co_return;
    }
    SpeechVAD::StreamingVADProcessor& processor = *self->m_vadProcessor;
    const std::int64_t inputRate = wholeSampleRate(format.sampleRate());
    ChunkingState state;
    state.paragraphBreaks = paragraphBreaksEnabled(self->m_preferences);
    processor.reset();

    for (;;) {
        std::optional<Platform::Audio::SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(input);
        if (!buffer)
            break;
        TaskHandle task = co_await Platform::Async::currentTask();
        if (task.isCancelled())
            break;
        if (!*buffer || (*buffer)->frameLength() == 0 || !(*buffer)->hasFloatData())
            continue;
        std::vector<float> samples = detectionSamples(**buffer, inputRate);
        state.pending.insert(state.pending.end(), samples.begin(), samples.end());
        const std::vector<VADEvent> events = processor.process(samples);
        if (events.empty())
            continue;
        bool lastEventCut = false;
        for (const VADEvent& event : events) {
            lastEventCut = false;
            if (!state.walk(event))
                continue;
            // Everything since the previous cut, up to the end of this buffer; no buffer is read meanwhile.
            auto utterance = transcribeUtterance(self->m_engine, std::exchange(state.pending, {}), locale);
            std::optional<std::string> text = co_await utterance;
            if (text && !text->empty()) {
                state.store(std::move(*text));
                output.yield(TranscriptionResult { state.joined, false, false });
            }
            lastEventCut = true;
        }
        state.eventsSinceCut = !lastEventCut;
    }

    const std::vector<VADEvent> flushed = processor.flush();
    for (const VADEvent& event : flushed)
        state.walk(event);
    // A detector that failed on every chunk heard nothing at all: that is no answer, not silence, so
    // the recording (never cut) is transcribed whole instead of being dropped.
    const bool noAnswer = self->m_vad->failedOnEveryChunk();
    if (noAnswer)
        TranscriptionLog::chunking().warning("voice detection failed on every chunk; transcribing the whole recording");
    if (!state.pending.empty() && (!flushed.empty() || state.eventsSinceCut || noAnswer)) {
        auto utterance = transcribeUtterance(self->m_engine, std::exchange(state.pending, {}), locale);
        std::optional<std::string> text = co_await utterance;
        if (text && !text->empty())
            state.store(std::move(*text));
    }
    if (!state.joined.empty())
        output.yield(TranscriptionResult { state.joined, true, false });
    output.finish();
}

} // namespace TavrinMac
