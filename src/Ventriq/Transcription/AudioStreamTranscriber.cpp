// AudioStreamTranscriber.cpp - the live loop, its passes and the confirmation of segments.
#include "Ventriq/Transcription/AudioStreamTranscriber.h"

#include "Platform/Foundation/ExceptionText.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/Settled.h"
#include "Platform/Async/SleepFor.h"
#include "Ventriq/Audio/AudioProcessor.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Decoding/TextUtilities.h"

#include <algorithm>
#include <chrono>

using CorvaneCore::Logging;

namespace Ventriq {

namespace {

    // Serves both as the wait between looks at the recording and as the pause after a failed step.
    constexpr auto streamingPause = std::chrono::milliseconds(100);
    // Stands in State::currentText while there is no decoded text, and is cleared after a pass
    // like any other text there.
    constexpr std::string_view waitingForSpeech = "Waiting for speech...";

    // Whether `run` stands somewhere in `segments` as one contiguous stretch.
    bool containsRun(const std::vector<TranscriptionSegment>& segments, const std::vector<TranscriptionSegment>& run)
    {
        // Segments are compared with ==, so a run that differs in a compared field counts as new.
        // The caller passes a run of at least one segment.
        return std::search(segments.begin(), segments.end(), run.begin(), run.end()) != segments.end();
    }

    // The processor and the callback are taken by value, so the coroutine and the queued work own
    // them while the caller is suspended. The queue is a reference and must outlive the task.
    Platform::Async::Task<void> beginCaptureOn(Platform::Async::WorkQueue& queue,
        std::shared_ptr<AudioProcessing> processor, AudioProcessing::BufferCallback onBuffer)
    {
        auto starting = [processor, onBuffer] { processor->beginCapture(std::nullopt, onBuffer); };
        co_await Platform::Async::offload(queue, std::move(starting), Platform::Async::WorkPriority::userInitiated);
    }

} // namespace

std::shared_ptr<AudioStreamTranscriber> AudioStreamTranscriber::create(Platform::Async::MainLoop& loop,
    Platform::Async::WorkQueue& passQueue, std::shared_ptr<AudioEncoding> audioEncoder,
    std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
    std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<WhisperTokenizer> tokenizer,
    std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions, Settings settings,
    StateChangeCallback stateChangeCallback)
{
    // The two nulls stand for the progress object and the window fitter; the TranscribeTask
    // constructor puts its own defaults in their place.
    auto task = std::make_shared<TranscribeTask>(TranscriptionTimings(), nullptr, nullptr, std::move(audioEncoder),
        std::move(featureExtractor), std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
    return create(loop, passQueue, std::move(task), std::move(audioProcessor), std::move(decodingOptions), settings,
        std::move(stateChangeCallback));
}

std::shared_ptr<AudioStreamTranscriber> AudioStreamTranscriber::create(Platform::Async::MainLoop& loop,
    Platform::Async::WorkQueue& passQueue, std::shared_ptr<TranscribeTask> transcribeTask,
    std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions, Settings settings,
    StateChangeCallback stateChangeCallback)
{
    // The constructor is private, so std::make_shared cannot call it. The shared_ptr is needed for
    // weak_from_this() to give a pointer that can be locked.
    return std::shared_ptr<AudioStreamTranscriber>(
        new AudioStreamTranscriber(loop, passQueue, std::move(transcribeTask), std::move(audioProcessor),
            std::move(decodingOptions), settings, std::move(stateChangeCallback)));
}

// The loop and the queue are kept by reference and must outlive the transcriber.
AudioStreamTranscriber::AudioStreamTranscriber(Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& passQueue,
    std::shared_ptr<TranscribeTask> transcribeTask, std::shared_ptr<AudioProcessing> audioProcessor,
    DecodingOptions decodingOptions, Settings settings, StateChangeCallback stateChangeCallback)
    : m_loop(loop)
    , m_passQueue(passQueue)
    , m_stateChangeCallback(std::move(stateChangeCallback))
    , m_settings(settings)
    , m_transcribeTask(std::move(transcribeTask))
    , m_audioProcessor(std::move(audioProcessor))
    , m_decodingOptions(std::move(decodingOptions))
{
}

template <class Change> void AudioStreamTranscriber::update(Change&& change)
{
    // The copy has to be taken before `change` runs, while the new state is passed as m_state
    // itself. Each call reports once, so two fields set by two calls reach the callback as two
    // changes.
    State before = m_state;
    change(m_state);
    if (m_stateChangeCallback)
        m_stateChangeCallback(before, m_state);
}

Platform::Async::Task<void> AudioStreamTranscriber::startStreaming()
{
    if (m_state.isRecording)
        co_return;
    auto asking = m_audioProcessor->requestRecordPermission();
    const bool granted = co_await asking;
    if (!granted) {
        Logging::error("Microphone access was not granted.");
        co_return;
    }
    // Set before the capture starts, so a stopStreaming() during that wait clears it again and the
    // loop below is not entered.
    update([](State& state) { state.isRecording = true; });
    // The buffer callback runs on another thread, so it captures only a weak pointer and the
    // loop's address and reads no member there.
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    Platform::Async::MainLoop* loop = &m_loop;
    // On the audio stage's recording thread, once the buffer and its level are stored: the levels are read
    // on the loop.
    auto onBuffer = [weak, loop](const std::vector<float>&) {
        loop->post([weak] {
            if (auto self = weak.lock())
                self->handleAudioBuffer();
        });
    };
    // Starting a capture waits for the audio server: not on the loop.
    auto started = Platform::Async::settled(beginCaptureOn(m_passQueue, m_audioProcessor, std::move(onBuffer)));
    auto outcome = co_await started;
    if (!outcome) {
        // Nothing records: the state must not say otherwise.
        update([](State& state) { state.isRecording = false; });
        outcome.rethrowIfFailed();
    }
    Logging::info("Realtime transcription has started");
    while (m_state.isRecording) {
        // settled() hands a failure over as a value. The pause after a failure has to be awaited,
        // and C++ allows no co_await inside a catch block.
        auto step = Platform::Async::settled(transcribeNewAudio());
        auto outcome = co_await step;
        if (outcome)
            continue;
        Logging::error("Error: " + Platform::Foundation::exceptionText(outcome.error()));
        Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
        // A cancelled wait in waitForSpeech() also arrives here as a failed step; this check ends
        // the loop instead of trying again.
        if (self.isCancelled())
            break;
        // One failed pass does not end the live transcription; pause so a lasting failure cannot spin.
        const bool slept = co_await Platform::Async::sleepFor(m_loop, streamingPause);
        if (!slept)
            break;
    }
}

void AudioStreamTranscriber::stopStreaming()
{
    // The flag falls at once on the loop, while the capture stops later, when the queue reaches
    // the work below. That work holds the processor itself, so it does not depend on the
    // transcriber staying alive.
    update([](State& state) { state.isRecording = false; });
    // Stopping waits for the audio server too; the queue keeps it after any start asked for before.
    m_passQueue.submit([processor = m_audioProcessor] { processor->stopCapture(); });
    Logging::info("Realtime transcription has ended");
}

void AudioStreamTranscriber::handleAudioBuffer()
{
    auto levels = m_audioProcessor->relativeEnergyLevels();
    update([&levels](State& state) { state.bufferEnergy = std::move(levels); });
}

void AudioStreamTranscriber::handleDecodingProgress(const TranscriptionProgress& progress)
{
    const auto fallbacks = static_cast<std::int64_t>(progress.timings.totalDecodingFallbacks);
    // With "Hello world" stored and "He" reported, the fallback count decides. If it is unchanged,
    // "Hello world" is kept in unconfirmedText. If it has changed, the text is being decoded
    // afresh and the old one is dropped. A text of equal or greater length simply replaces the
    // stored one.
    if (progress.text.size() < m_state.currentText.size()) {
        if (fallbacks == m_state.currentFallbacks)
            update([](State& state) { state.unconfirmedText.push_back(state.currentText); });
        else
            Logging::info("Fallback occured: " + std::to_string(fallbacks));
    }
    // The text and the count are stored only after the comparison above, which needs the values of
    // the previous report.
    update([&progress](State& state) { state.currentText = progress.text; });
    update([fallbacks](State& state) { state.currentFallbacks = fallbacks; });
}

Platform::Async::Task<void> AudioStreamTranscriber::waitForSpeech()
{
    // Text already on show is left alone; only an empty one gets the placeholder.
    if (m_state.currentText.empty())
        update([](State& state) { state.currentText = std::string(waitingForSpeech); });
    const bool slept = co_await Platform::Async::sleepFor(m_loop, streamingPause);
    // Turns an interrupted sleep into a failure of the whole step, which startStreaming() then
    // sees.
    if (!slept)
        throw Platform::Async::CancellationError();
}

Platform::Async::Task<void> AudioStreamTranscriber::transcribeNewAudio()
{
    // This is the whole recording, not just its new part; lastBufferSize marks how much of it
    // earlier passes were given.
    std::vector<float> samples = m_audioProcessor->audioSamples();
    const auto sampleCount = static_cast<std::int64_t>(samples.size());
    const std::int64_t newAudio = sampleCount - m_state.lastBufferSize;
    const float seconds = static_cast<float>(newAudio) / 16000.0f;
    // 16000 new samples are exactly 1.0 s and still wait. A recording that has become shorter than
    // lastBufferSize gives a negative length and waits as well.
    if (!(seconds > 1.0f)) {
        auto waiting = waitForSpeech();
        co_await waiting;
        co_return;
    }
    // A silent stretch leaves lastBufferSize where it is, so it still counts as new audio and the
    // next step checks a longer stretch that includes it.
    if (m_settings.useVAD) {
        const auto levels = m_audioProcessor->relativeEnergyLevels();
        if (!AudioProcessor::hasRecentVoice(levels, seconds, m_settings.silenceThreshold)) {
            Logging::debug("No voice detected, skipping transcribe");
            auto waiting = waitForSpeech();
            co_await waiting;
            co_return;
        }
    }
    // Stored before the pass, so audio that arrives while it runs counts as new afterwards. It
    // stays stored if the pass fails, so the next try needs more than another second of audio.
    update([sampleCount](State& state) { state.lastBufferSize = sampleCount; });
    auto pass = transcribe(std::move(samples));
    std::shared_ptr<TranscriptionResult> result = co_await pass;
    update([](State& state) { state.currentText.clear(); });
    update([](State& state) { state.unconfirmedText.clear(); });

    // A null result counts as no segments. It takes the else branch below and empties
    // unconfirmedSegments.
    const std::vector<TranscriptionSegment> segments
        = result ? result->segments() : std::vector<TranscriptionSegment> {};
    // A negative setting counts as 0, which confirms every segment; cast directly, it would become
    // a huge number and confirm none.
    const auto required
        = static_cast<std::size_t>(std::max<std::int64_t>(m_settings.requiredSegmentsForConfirmation, 0));
    // With five segments and two required, the first three are confirmed and the last two stay
    // open; with two segments none is confirmed. The strict comparison also means toConfirm has at
    // least one element, so back() is valid.
    if (segments.size() > required) {
        const auto split = segments.end() - static_cast<std::ptrdiff_t>(required);
        std::vector<TranscriptionSegment> toConfirm(segments.begin(), split);
        std::vector<TranscriptionSegment> remaining(split, segments.end());
        // The confirmed end only moves forward. When it would not, nothing is confirmed, but the
        // open segments below are still replaced.
        if (toConfirm.back().end > m_state.lastConfirmedSegmentEndSeconds) {
            const float end = toConfirm.back().end;
            update([end](State& state) { state.lastConfirmedSegmentEndSeconds = end; });
            // Keeps a run that is already among the confirmed segments from being added a second
            // time.
            if (!containsRun(m_state.confirmedSegments, toConfirm))
                update([&toConfirm](State& state) {
                    state.confirmedSegments.insert(state.confirmedSegments.end(), toConfirm.begin(), toConfirm.end());
                });
        }
        update([&remaining](State& state) { state.unconfirmedSegments = std::move(remaining); });
    } else {
        update([&segments](State& state) { state.unconfirmedSegments = segments; });
    }
}

Platform::Async::Task<std::shared_ptr<TranscriptionResult>> AudioStreamTranscriber::transcribe(
    std::vector<float> samples)
{
    DecodingOptions options = m_decodingOptions;
    // Set on a copy, so m_decodingOptions stays as it was given at creation.
    options.clipTimestamps = { m_state.lastConfirmedSegmentEndSeconds };
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    Platform::Async::MainLoop* loop = &m_loop;
    const std::int64_t window = m_settings.compressionCheckWindow;
    // Called by the running pass, which needs its answer at once, so the answer comes from
    // captured copies alone. The change to the state is posted to the loop with its own copy of
    // the progress.
    TranscribeTask::ProgressCallback callback
        = [weak, loop, options, window](const TranscriptionProgress& progress) -> std::optional<bool> {
        loop->post([weak, progress] {
            if (auto self = weak.lock())
                self->handleDecodingProgress(progress);
        });
        return shouldStopDecoding(progress, options, window);
    };
    // The work owns the task, the samples and the options, so it uses no member of the transcriber
    // while it runs. It is mutable so that the samples can be moved on into run().
    auto work = [task = m_transcribeTask, samples = std::move(samples), options, callback]() mutable {
        return task->run(std::move(samples), options, callback);
    };
    std::shared_ptr<TranscriptionResult> result
        = co_await Platform::Async::offload(m_passQueue, std::move(work), Platform::Async::WorkPriority::userInitiated);
    co_return result;
}

std::optional<bool> AudioStreamTranscriber::shouldStopDecoding(
    const TranscriptionProgress& progress, const DecodingOptions& options, std::int64_t compressionCheckWindow)
{
    // A negative window turns this check off. With a window of 60, a list of 60 tokens is not
    // checked, and a list of 61 has its last 60 checked.
    if (compressionCheckWindow >= 0 && static_cast<std::int64_t>(progress.tokens.size()) > compressionCheckWindow) {
        const std::vector<std::int64_t> newest(
            progress.tokens.end() - static_cast<std::ptrdiff_t>(compressionCheckWindow), progress.tokens.end());
        const float ratio = TextUtilities::compressionRatio(newest);
        // With no threshold set the limit is 0, so any positive ratio gives false.
        if (ratio > options.compressionRatioThreshold.value_or(0.0f))
            return false;
    }
    // Applies only when both values are present. Log-probabilities are at most 0: with a threshold
    // of -1.0 an average of -1.2 gives false, while -1.0 itself does not.
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold)
        return false;
    return std::nullopt;
}

} // namespace Ventriq
