// BatchOnStop.cpp - gathering the recording off the main thread, then the speech check and one engine call.
#include "TavrinMac/Transcription/BatchOnStop.h"

#include "Platform/Async/Settled.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Logger.h"
#include "TavrinMac/Transcription/CapturedSamples.h"
#include "TavrinMac/Transcription/Log.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TavrinMac {

using Platform::Async::ChannelSender;
using Platform::Async::ChannelTermination;
using Platform::Async::MainLoop;
using Platform::Async::Task;
using Platform::Async::TaskHandle;

namespace {

    // 30 s at 16 kHz: most dictations fit without the array growing.
    constexpr std::size_t reservedSamples = 480000;

    // The two tasks of one run, so that the consumer's departure reaches whichever is running.
    class BatchRun {
    public:
        void cancel()
        {
            TaskHandle gathering;
            TaskHandle finishing;
            {
                std::lock_guard lock(m_mutex);
                m_cancelled = true;
                gathering = m_gathering;
                finishing = m_finishing;
            }
            gathering.cancel();
            finishing.cancel();
        }
        void setGathering(TaskHandle task) { adopt(m_gathering, std::move(task)); }
        void setFinishing(TaskHandle task) { adopt(m_finishing, std::move(task)); }

    private:
        void adopt(TaskHandle& slot, TaskHandle task)
        {
            bool cancelled;
            {
                std::lock_guard lock(m_mutex);
                slot = task;
                cancelled = m_cancelled;
            }
            if (cancelled)
                task.cancel();
        }

        std::mutex m_mutex;
        bool m_cancelled = false;
        TaskHandle m_gathering;
        TaskHandle m_finishing;
    };

    // On the main loop: the speech check, then the engine, unless the consumer has gone meanwhile.
    Task<void> transcribeRecording(ChannelSender<TranscriptionResult> output, std::vector<float> samples,
        SpeechCheck speechCheck, std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale)
    {
        TaskHandle self = co_await Platform::Async::currentTask();
        std::optional<bool> speech;
        if (speechCheck && !self.isCancelled()) {
            auto checking = speechCheck(std::span<const float>(samples));
            speech = co_await checking;
        }
        if (speech == false || self.isCancelled()) {
            output.finish();
            co_return;
        }
        auto call
            = engine->transcribeAudio(std::move(samples), static_cast<int>(detectionSampleRate), std::move(locale));
        auto transcribed = co_await Platform::Async::settled(std::move(call));
        if (const auto* error = transcribed.errorAs<std::exception>())
            TranscriptionLog::chunking().warning(std::string("recording not transcribed: ") + error->what());
        else if (!transcribed)
            TranscriptionLog::chunking().warning("recording not transcribed");
        else if (!transcribed.value().empty())
            output.yield(TranscriptionResult { std::move(transcribed.value()), true, false });
        output.finish();
    }

    // On the background executor: the whole recording at 16 kHz, then the hand-over to the main loop.
    Task<void> gatherRecording(MainLoop* mainLoop, std::shared_ptr<BatchRun> run,
        ChannelSender<TranscriptionResult> output, Platform::Audio::AudioFormat format, AudioBufferStream input,
        SpeechCheck speechCheck, std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale)
    {
        const std::int64_t inputRate = wholeSampleRate(format.sampleRate());
        std::vector<float> samples;
        samples.reserve(reservedSamples);
        bool cancelled = false;
        for (;;) {
            std::optional<Platform::Audio::SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(input);
            TaskHandle self = co_await Platform::Async::currentTask();
            cancelled = self.isCancelled();
            if (!buffer || cancelled)
                break;
            if (!*buffer)
                continue;
            const std::vector<float> converted = detectionSamples(**buffer, inputRate);
            samples.insert(samples.end(), converted.begin(), converted.end());
        }
        if (samples.empty() || cancelled) {
            output.finish();
            co_return;
        }
        run->setFinishing(Platform::Async::startTask(*mainLoop,
            transcribeRecording(
                std::move(output), std::move(samples), std::move(speechCheck), std::move(engine), std::move(locale))));
    }

} // namespace

void runBatchOnStop(MainLoop& mainLoop, MainLoop& backgroundExecutor, ChannelSender<TranscriptionResult> output,
    Platform::Audio::AudioFormat format, AudioBufferStream input, SpeechCheck speechCheck,
    std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale)
{
    TAVRIN_INVARIANT(&mainLoop != &backgroundExecutor, "runBatchOnStop: the recording is gathered off the main loop");
    TAVRIN_INVARIANT(engine != nullptr, "runBatchOnStop: no engine");
    auto run = std::make_shared<BatchRun>();
    output.setOnTermination([run](ChannelTermination) { run->cancel(); });
    run->setGathering(Platform::Async::startTask(backgroundExecutor,
        gatherRecording(&mainLoop, run, std::move(output), format, std::move(input), std::move(speechCheck),
            std::move(engine), std::move(locale))));
}

} // namespace TavrinMac
