// TranscribeTask.cpp - the clip and window loop of one transcription and its result.
#include "Ventriq/Transcription/TranscribeTask.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Timing.h"
#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Ventriq/Audio/AudioProcessing.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Stages/Signposts.h"
#include "Ventriq/Results/WhisperError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using CorvaneCore::Logging;

namespace Ventriq {

using Platform::Async::elapsedSeconds;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    // Samples per second, used for every conversion between sample positions and seconds here.
    constexpr std::int64_t taskSampleRate = 16000;

    using TaskClock = std::chrono::steady_clock;

    // Wall-clock seconds counted from the date referenceDateOffset marks, used for the start and
    // full length of the pipeline. The single steps are measured with the steady TaskClock, which
    // clock changes do not touch.
    double taskAbsoluteTime()
    {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(sinceEpoch - Platform::Async::referenceDateOffset).count();
    }

    // 24000 samples give "1.50".
    std::string secondsText(std::int64_t samples)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<float>(samples) / static_cast<float>(taskSampleRate));
        return text;
    }

    // Ends the interval on every way out of the scope.
    class TaskInterval {
    public:
        // Only a view of the name is kept, so its characters must outlive the interval; a string
        // literal does.
        explicit TaskInterval(std::string_view name)
            : m_name(name)
            , m_state(beginSignpostInterval(name, &transcriptionSignposter()))
        {
        }
        ~TaskInterval() { endSignpostInterval(m_name, m_state, &transcriptionSignposter()); }
        // A copy would end the same interval a second time.
        TaskInterval(const TaskInterval&) = delete;
        TaskInterval& operator=(const TaskInterval&) = delete;

    private:
        std::string_view m_name;
        SignpostIntervalState m_state;
    };

} // namespace

// What one run() carries from window to window, passed by reference to runWindow(). `samples` is a
// view of the array run() holds, so a context must not outlive that call.
struct TranscribeTask::RunContext {
    std::span<const float> samples;
    DecodingOptions options;
    ProgressCallback callback;
    std::stop_token cancellation;
    RunState run;
    std::vector<TranscriptionSegment> allSegments;
    std::vector<std::int64_t> allTokens;
    // The current clip and window.
    std::int64_t clipStart = 0;
    std::int64_t clipEnd = 0;
    // The progress units done before this clip began; a window's progress is counted on top of
    // them.
    std::int64_t clipBase = 0;
    std::int64_t windowLength = 0;
    std::int64_t seek = 0;
    // Samples up to here have been inside a window of this clip.
    std::int64_t coveredEnd = 0;
};

// A null progress object and an empty fitter are replaced by defaults, so the other methods use
// both without testing them. The five stages are stored as given and must be set before run().
TranscribeTask::TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<Progress> progress,
    WindowFitter windowFitter, std::shared_ptr<AudioEncoding> audioEncoder,
    std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
    std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<WhisperTokenizer> tokenizer)
    : m_timings(currentTimings)
    , m_progress(progress ? std::move(progress) : std::make_shared<Progress>())
    , m_windowFitter(windowFitter ? std::move(windowFitter) : WindowFitter(&TranscribeTask::fitToWindow))
    , m_audioEncoder(std::move(audioEncoder))
    , m_featureExtractor(std::move(featureExtractor))
    , m_segmentSeeker(std::move(segmentSeeker))
    , m_textDecoder(std::move(textDecoder))
    , m_tokenizer(std::move(tokenizer))
{
}

TranscribeTask::~TranscribeTask() = default;

TranscribeTask::SharedArray TranscribeTask::fitToWindow(
    std::span<const float> samples, std::int64_t startAt, std::int64_t length)
{
    return AudioProcessing::fitToWindow(samples, startAt, length);
}

// runWindow() calls this between fitting the audio and extracting the features; the body here does
// nothing.
void TranscribeTask::didPrepareWindow(const MLMultiArray&, std::int64_t, std::int64_t) { }

// Whatever this returns is what runWindow() reports and adds to the result; here the segments come
// back unchanged.
std::vector<TranscriptionSegment> TranscribeTask::finalizeWindowSegments(
    std::int64_t, std::int64_t, std::vector<TranscriptionSegment> segments)
{
    return segments;
}

std::shared_ptr<TranscriptionResult> TranscribeTask::makeTranscriptionResult(const std::vector<std::int64_t>& tokens,
    std::vector<TranscriptionSegment> segments, const std::optional<std::string>& language,
    TranscriptionTimings timings)
{
    // Ids from this one on, timestamps among them, are left out of the text but stay in the
    // segments.
    const std::int64_t specialBegin = m_tokenizer->specialTokens().specialTokenBegin;
    std::vector<std::int64_t> textTokens;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(textTokens),
        [specialBegin](std::int64_t token) { return token < specialBegin; });
    std::string text = m_tokenizer->decode(textTokens);
    const auto first = text.find_first_not_of(" \t");
    // " Hi " has its first kept character at 1 and its last at 2, so two characters are taken from
    // 1. A text of blanks alone has no first one and becomes empty.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    return std::make_shared<TranscriptionResult>(
        std::move(text), std::move(segments), language.value_or("en"), timings, std::nullopt);
}

TranscribeTask::ProgressCallback TranscribeTask::windowCallback(const ProgressCallback& callback) const
{
    if (!callback)
        return {};
    // Worked out once when the window starts, so each report of that window carries the same id
    // although the counters move on.
    const auto windowId = static_cast<std::int64_t>(m_timings.totalDecodingWindows - m_timings.totalDecodingFallbacks);
    return [weak = weak_from_this(), callback, windowId](const TranscriptionProgress& progress) -> std::optional<bool> {
        // Once the task is gone, reports are no longer passed on and the decoder gets no decision.
        if (!weak.lock())
            return std::nullopt;
        TranscriptionProgress copy = progress;
        copy.windowId = windowId;
        return callback(copy);
    };
}

std::shared_ptr<TranscriptionResult> TranscribeTask::run(std::vector<float> audioArray,
    std::optional<DecodingOptions> options, ProgressCallback callback, std::stop_token cancellation)
{
    TaskInterval interval("TranscribeAudio");
    // An earlier start already in the timings is kept, so the full time can include work done
    // before this call.
    m_timings.pipelineStart = std::min(m_timings.pipelineStart, taskAbsoluteTime());
    Logging::debug("Starting pipeline at:", m_timings.pipelineStart);

    RunContext context;
    context.samples = audioArray;
    context.options = options.value_or(DecodingOptions());
    // The caller's value is replaced: the log level alone decides.
    context.options.verbose = Logging::shared().logLevel() != Logging::LogLevel::none;
    context.callback = std::move(callback);
    context.cancellation = cancellation;
    // A reference to the context's options, so run() and runWindow() work with the same values.
    const DecodingOptions& effective = context.options;
    const auto sampleCount = static_cast<std::int64_t>(audioArray.size());
    // 480000 samples with a first clip timestamp of 10 s count as 20 s of input.
    m_timings.inputAudioSeconds = static_cast<double>(sampleCount) / taskSampleRate
        - (effective.clipTimestamps.empty() ? 0.0 : effective.clipTimestamps.front());

    auto start = TaskClock::now();
    context.run.decoderInputs
        = m_textDecoder->prepareDecoderInputs({ m_tokenizer->specialTokens().startOfTranscriptToken });
    m_timings.decodingInit = elapsedSeconds(start);
    Logging::debug("Decoder init time:", m_timings.decodingInit);

    start = TaskClock::now();
    if (effective.usePrefillPrompt)
        context.run.decoderInputs
            = m_textDecoder->prefillDecoderInputs(context.run.decoderInputs, effective, cancellation);
    // The cache length after any prefill. runWindow() resets the decoder to it, so a later window
    // begins with the prompt's part of the cache already counted.
    context.run.prefilledCacheSize = static_cast<std::int64_t>(context.run.decoderInputs->cacheLength()->floatValue(0));
    m_timings.prefill = elapsedSeconds(start);
    Logging::debug("Prefill time:", m_timings.prefill);
    Logging::debug("Prefill prompt length:", context.run.decoderInputs->initialPrompt().size());

    const auto clips = effective.makeSeekClips(sampleCount);
    // Progress is counted in samples, added up over all clips.
    std::int64_t total = 0;
    for (const auto& [clipStart, clipEnd] : clips)
        total += clipEnd - clipStart;
    m_progress->setTotalUnitCount(total);
    const auto loopStart = TaskClock::now();

    for (const auto& [clipStart, clipEnd] : clips) {
        // Read before the clip's first window, because runWindow() sets the completed count
        // outright instead of adding to it.
        context.clipBase = m_progress->completedUnitCount();
        context.windowLength = m_featureExtractor->windowSamples().value_or(Constants::defaultWindowSamples);
        context.clipStart = std::max<std::int64_t>(clipStart, 0);
        // A clip past the end of the samples holds nothing to decode.
        context.clipEnd = std::min(clipEnd, sampleCount);
        const auto endMargin = static_cast<std::int64_t>(effective.windowClipTime * static_cast<float>(taskSampleRate));
        context.seek = context.clipStart;
        context.coveredEnd = context.clipStart;
        // Audio within endMargin of the clip's end is skipped if a window has already covered it.
        // With a clip of 480000, a margin of 16000 and everything covered, a seek of 470000 ends
        // the loop. A clip of 8000 samples lies wholly inside the margin, but its seek equals
        // coveredEnd, so it still gets one window.
        while (context.seek < context.clipEnd
            && (context.seek < context.clipEnd - endMargin || context.seek >= context.coveredEnd))
            runWindow(context);
    }

    // Windows without segments and skipped ends report no progress of their own, so the count is
    // brought up to the total here.
    m_progress->setCompletedUnitCount(m_progress->totalUnitCount());
    m_timings.decodingLoop = elapsedSeconds(loopStart);
    m_timings.fullPipeline = taskAbsoluteTime() - m_timings.pipelineStart;
    return makeTranscriptionResult(
        context.allTokens, std::move(context.allSegments), context.run.detectedLanguage, m_timings);
}

void TranscribeTask::runWindow(RunContext& context)
{
    const DecodingOptions& options = context.options;
    const std::int64_t seek = context.seek;
    const auto sampleCount = static_cast<std::int64_t>(context.samples.size());
    // At least one sample: the loop in run() enters only with seek below clipEnd, and clipEnd is
    // no greater than the sample count. That keeps the subspan below in range. A shorter last
    // slice is still fitted to the full windowLength.
    const std::int64_t segmentSize = std::min({ context.clipEnd - seek, sampleCount - seek, context.windowLength });
    Logging::debug("Decoding Seek:", seek, "(" + secondsText(seek) + "s)");
    Logging::debug("Decoding Window Size:", segmentSize, "(" + secondsText(segmentSize) + "s)");

    auto start = TaskClock::now();
    const auto slice = context.samples.subspan(static_cast<std::size_t>(seek), static_cast<std::size_t>(segmentSize));
    const SharedArray audio = m_windowFitter(slice, 0, context.windowLength);
    if (!audio)
        throw WhisperError::transcriptionFailed("Audio samples are nil");
    didPrepareWindow(*audio, seek, segmentSize);
    m_timings.audioProcessing += elapsedSeconds(start);
    m_timings.totalAudioProcessingRuns += 1;
    // Cancellation is checked between the stages, so a stop request need not wait for the rest of
    // the window; the throw leaves run() without a result.
    Platform::Async::throwIfCancelled(context.cancellation);

    start = TaskClock::now();
    const SharedArray mel = m_featureExtractor->logMelSpectrogram(audio, context.cancellation);
    if (!mel)
        throw WhisperError::transcriptionFailed("Mel output is nil");
    m_timings.logmels += elapsedSeconds(start);
    m_timings.totalLogmelRuns += 1;
    Platform::Async::throwIfCancelled(context.cancellation);

    start = TaskClock::now();
    const SharedArray encoderOutput = m_audioEncoder->encodeFeatures(mel, context.cancellation);
    if (!encoderOutput)
        throw WhisperError::transcriptionFailed("Encoder output is nil");
    m_timings.encoding += elapsedSeconds(start);
    m_timings.totalEncodingRuns += 1;

    Logging::info("Decoding", secondsText(seek) + "s -", secondsText(seek + segmentSize) + "s");
    const ProgressCallback callback = windowCallback(context.callback);
    Platform::Async::throwIfCancelled(context.cancellation);

    const DecodingResult result
        = decodeWithFallback(encoderOutput, context.run, options, callback, context.cancellation);

    const auto windowingStart = TaskClock::now();
    const SpecialTokens& special = m_tokenizer->specialTokens();
    auto [seekerSeek, segments]
        = m_segmentSeeker->segmentsAndNextSeek(result, options, static_cast<std::int64_t>(context.allSegments.size()),
            seek, segmentSize, taskSampleRate, special.timeTokenBegin, *m_tokenizer);
    // A seeker that answers with an earlier position is held at `seek`, and the no-advance rule at
    // the end then moves on by a whole window.
    std::int64_t nextSeek = std::max(seek, seekerSeek);

    // Needs the alignment weights as well as the option; without them the seeker's segments go on
    // as they are.
    if (options.wordTimestamps && result.cache && result.cache->alignmentWeights) {
        start = TaskClock::now();
        auto timed = m_segmentSeeker->attachWordTimings(segments.value_or(std::vector<TranscriptionSegment> {}),
            *result.cache->alignmentWeights, *m_tokenizer, seek, Constants::leadingPunctuation,
            Constants::trailingPunctuation, static_cast<float>(seek) / static_cast<float>(taskSampleRate));
        m_timings.decodingWordTimestamps += elapsedSeconds(start);
        m_timings.totalTimestampAlignmentRuns += 1;
        std::vector<TranscriptionSegment> kept;
        // Segments whose end is not after their start hold no time and are dropped.
        std::copy_if(timed.begin(), timed.end(), std::back_inserter(kept),
            [](const TranscriptionSegment& segment) { return segment.start < segment.end; });
        // The last kept segment may push the next window later, never earlier: an end of 12.5 s is
        // sample 200000, used only if it lies beyond the seeker's position.
        if (!kept.empty())
            nextSeek = std::max(
                nextSeek, static_cast<std::int64_t>(std::trunc(kept.back().end * static_cast<float>(taskSampleRate))));
        // When nothing is kept, the window counts as one without segments, and the block below is
        // skipped.
        segments = kept.empty() ? std::nullopt : std::optional(std::move(kept));
    }
    // With a seek of 160000 and a limit of 80000, the next window starts at 240000 at the latest.
    if (options.maxWindowSeek)
        nextSeek = std::min(nextSeek, seek + *options.maxWindowSeek);

    // A window without segments reports nothing and adds nothing to the window count, the
    // windowing time or the progress.
    if (segments) {
        *segments = finalizeWindowSegments(seek, segmentSize, std::move(*segments));
        if (options.verbose)
            Logging::debug("Segments for window:", segments->size());
        // Called after finalizeWindowSegments(), so the listener gets the same segments that enter
        // the result, and only those of this window.
        if (m_segmentDiscoveryCallback)
            m_segmentDiscoveryCallback(*segments);
        for (const auto& segment : *segments)
            context.allTokens.insert(context.allTokens.end(), segment.tokens.begin(), segment.tokens.end());
        context.allSegments.insert(context.allSegments.end(), segments->begin(), segments->end());
        m_timings.decodingWindowing += elapsedSeconds(windowingStart);
        m_timings.totalDecodingWindows += 1;
        // nextSeek may lie beyond the clip, so it is capped to keep progress inside the clip's
        // share. With a base of 160000, a clip start of 320000 and a next seek of 400000, the
        // count becomes 240000.
        m_progress->setCompletedUnitCount(context.clipBase + std::min(nextSeek, context.clipEnd) - context.clipStart);
    }
    // Every window starts from clean masks, whether or not this one gave segments: stale cache columns
    // must not leak into the next window.
    context.run.decoderInputs->reset(context.run.prefilledCacheSize, options.sampleLength);

    // A seeker that does not move (a window of nothing but "<|0.00|>" timestamps) would bring the same
    // window back forever: that window is done, the next one starts after it.
    if (nextSeek <= seek) {
        Logging::debug("Segment seeker gave no advance, moving on by the window:", segmentSize);
        nextSeek = seek + segmentSize;
    }
    // Takes the window's end and not nextSeek, so run() can tell audio already seen from audio no
    // window has reached. Windows may overlap, and the maximum keeps the mark from moving back.
    context.coveredEnd = std::max(context.coveredEnd, seek + segmentSize);
    context.seek = nextSeek;
}

} // namespace Ventriq
