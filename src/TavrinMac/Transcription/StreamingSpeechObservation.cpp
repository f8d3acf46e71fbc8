// StreamingSpeechObservation.cpp - the forwarding task and the main-thread analysis steps.
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"

#include "Platform/Async/OneShot.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Logger.h"
#include "SpeechVAD/VAD/StreamingVADProcessor.h"
#include "SpeechVAD/VAD/VADConfig.h"
#include "TavrinMac/Transcription/CapturedSamples.h"
#include "TavrinMac/Transcription/Log.h"
#include "TavrinMac/Transcription/WatchedVADProvider.h"

#include <utility>
#include <vector>

namespace TavrinMac {

using Platform::Async::ChannelSender;
using Platform::Async::ChannelTermination;
using Platform::Async::MainLoop;
using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Audio::SharedAudioPCMBuffer;

namespace {

    // On the forwarding executor. `heard` mirrors sawSpeech after each analysis; once it is true the task
    // only forwards.
    Task<void> forwardAndObserve(std::weak_ptr<StreamingSpeechObservation> observation, MainLoop* mainLoop,
        AudioBufferStream captured, std::int64_t sampleRate, ChannelSender<SharedAudioPCMBuffer> forward)
    {
        bool heard = false;
        for (;;) {
            // A cancelled task reads no further: next() then ends the stream.
            std::optional<SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(captured);
            if (!buffer)
                break;
            forward.yield(*buffer);
            if (heard)
                continue;
            std::vector<float> samples = *buffer ? detectionSamples(**buffer, sampleRate) : std::vector<float>();
            OneShot<bool> analysed;
            mainLoop->post([observation, samples = std::move(samples), analysed] {
                const std::shared_ptr<StreamingSpeechObservation> strong = observation.lock();
                // Nobody is left to read the answer: stop analysing.
                analysed.complete(strong ? strong->analyse(samples) : true);
            });
            heard = co_await analysed;
        }
        if (!heard) {
            OneShot<bool> finished;
            mainLoop->post([observation, finished] {
                if (const std::shared_ptr<StreamingSpeechObservation> strong = observation.lock())
                    strong->finishMonitoring();
                finished.complete(true);
            });
            co_await finished;
        }
        forward.finish();
    }

} // namespace

StreamingSpeechObservation::StreamingSpeechObservation(
    MainLoop& mainLoop, MainLoop& forwardingExecutor, std::shared_ptr<AudioCommon::StreamingVADProvider> vad)
    : m_mainLoop(mainLoop)
    , m_forwardingExecutor(forwardingExecutor)
    , m_isMonitoring(vad != nullptr)
    , m_sawSpeech(vad == nullptr)
    , m_vad(vad ? std::make_shared<WatchedVADProvider>(std::move(vad)) : nullptr)
{
    TAVRIN_INVARIANT(
        &m_mainLoop != &m_forwardingExecutor, "StreamingSpeechObservation: forwarding must not run on the main loop");
}

StreamingSpeechObservation::~StreamingSpeechObservation() = default;

void StreamingSpeechObservation::monitor(
    AudioBufferStream captured, std::int64_t sampleRate, ChannelSender<SharedAudioPCMBuffer> forward)
{
    const Platform::Async::TaskHandle task = Platform::Async::startTask(m_forwardingExecutor,
        forwardAndObserve(weak_from_this(), &m_mainLoop, std::move(captured), sampleRate, forward));
    forward.setOnTermination([task](ChannelTermination) { task.cancel(); });
}

bool StreamingSpeechObservation::analyse(std::span<const float> samples)
{
    if (!m_isMonitoring || m_sawSpeech || !m_vad)
        return m_sawSpeech;
    // Over the model as it is: its recurrent state is not reset.
    if (!m_processor)
        m_processor = std::make_unique<SpeechVAD::StreamingVADProcessor>(m_vad, SpeechVAD::VADConfig::sileroDefault);
    if (!m_processor->process(samples).empty()) {
        m_sawSpeech = true;
        m_processor.reset();
    }
    return m_sawSpeech;
}

void StreamingSpeechObservation::finishMonitoring()
{
    if (!m_processor)
        return;
    if (m_isMonitoring && !m_sawSpeech) {
        if (!m_processor->flush().empty())
            m_sawSpeech = true;
        else if (m_vad->failedOnEveryChunk()) {
            TranscriptionLog::speechObservation().warning(
                "voice detection failed on every chunk; keeping the dictation's text");
            m_sawSpeech = true;
        }
    }
    m_processor.reset();
}

} // namespace TavrinMac
