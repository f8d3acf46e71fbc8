// VentriqEntryPoints.cpp - the facade's several-arrays, several-files, single-file and chunked roads, all
// built on the single-array transcribe().
//
// Coroutines run on the caller's loop; files are loaded and audio is chunked on the facade's audio
// queue, transcriptions wherever the single-array transcribe() runs them.
#include "Ventriq/Ventriq.h"

#include "Platform/Async/AllSettled.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/Timing.h"
#include "Platform/Async/WorkerPool.h"
#include "Ventriq/Audio/AudioProcessor.h"
#include "Ventriq/Audio/FailedChunkResult.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Results/TranscriptionProgress.h"
#include "Ventriq/Results/TranscriptionSegment.h"
#include "Ventriq/Audio/VADAudioChunker.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Results/WhisperUtilities.h"

#include <algorithm>
#include <chrono>

using CorvaneCore::Logging;

namespace Ventriq {

using Platform::Async::elapsedSeconds;
namespace {

    using Results = std::vector<std::shared_ptr<TranscriptionResult>>;
    using Async = Platform::Async::WorkPriority;

    // The batch size of a list of options: the largest worker count, absent entries counting 0. A
    // negative count is taken as 0 (one batch of every item) rather than as no batch at all, which
    // would drop every item without a word.
    std::size_t batchSizeOf(const std::vector<std::optional<DecodingOptions>>& optionsArray)
    {
        // Starting at 0 lets absent and negative counts lose to any positive one: counts of 4,
        // absent and 2 give 4, while -3 and absent give 0. It also keeps the cast below from
        // turning a negative number into a huge size.
        std::int64_t largest = 0;
        for (const auto& options : optionsArray)
            largest = std::max(largest, options ? options->concurrentWorkerCount : 0);
        return static_cast<std::size_t>(largest);
    }

    // The file as 16 kHz mono, loaded on `queue`; the facade that owns the queue outlives the call.
    Platform::Async::Task<std::vector<float>> loadOnQueue(
        Platform::Async::WorkQueue& queue, std::string path, ChannelMode mode)
    {
        // The lambda owns copies of the path and mode, because it runs on a worker thread and must
        // not refer back to the caller's arguments.
        auto loading = [path, mode] { return AudioProcessor::loadAudioFile(path, mode, 0.0, std::nullopt); };
        std::vector<float> samples = co_await Platform::Async::offload(queue, std::move(loading), Async::userInitiated);
        co_return samples;
    }

} // namespace

Ventriq::Ventriq() = default;

Ventriq::~Ventriq() = default;

void Ventriq::setTranscriptionStateCallback(TranscriptionStateCallback callback)
{
    // The lock covers only the swap of the stored function. The file roads copy it out under the
    // same lock and call their copy afterwards.
    std::lock_guard lock(m_callbackLock);
    m_transcriptionStateCallback = std::move(callback);
}

void Ventriq::setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_segmentDiscoveryCallback = std::move(callback);
}

// Returns a copy, so the caller can invoke it without holding the lock; a callback that itself
// sets a new callback then does not deadlock.
Ventriq::SegmentDiscoveryCallback Ventriq::segmentDiscoveryCallback() const
{
    std::lock_guard lock(m_callbackLock);
    return m_segmentDiscoveryCallback;
}

void Ventriq::setVoiceActivityDetector(std::shared_ptr<const VoiceActivityDetector> detector)
{
    m_voiceActivityDetector = std::move(detector);
}

// Does nothing with the value here. The file roads call it with the elapsed seconds of loading,
// and they do so even when a load failed.
void Ventriq::didLoadAudio(double) { }

// A caller keeps the object it was given: after replaceProgress() installs a new one, an earlier
// pointer still refers to the old run's progress.
std::shared_ptr<Progress> Ventriq::progress() const
{
    std::lock_guard lock(m_progressLock);
    return m_progress;
}

// The total can only grow here. With a total of 1, a count of 5 raises it to 5, and a later count
// of 3 leaves it at 5, so units already assigned to children are not cut away.
void Ventriq::raiseProgressTotal(std::int64_t count)
{
    std::lock_guard lock(m_progressLock);
    m_progress->setTotalUnitCount(std::max(m_progress->totalUnitCount(), count));
}

// Attaches a new child worth one unit and returns it for the caller to fill. The total is first
// brought to at least 1 so that the unit exists, and both steps share one lock so that a
// concurrent replaceProgress() cannot swap the parent between them.
std::shared_ptr<Progress> Ventriq::addTranscriptionProgress()
{
    auto child = std::make_shared<Progress>();
    std::lock_guard lock(m_progressLock);
    m_progress->setTotalUnitCount(std::max<std::int64_t>(m_progress->totalUnitCount(), 1));
    m_progress->addChild(child, 1);
    return child;
}

// With onlyWhenFinished set, a progress still in use is kept; without it the swap is
// unconditional. The test and the swap are under one lock, so no child can be attached between
// them.
void Ventriq::replaceProgress(bool onlyWhenFinished)
{
    std::lock_guard lock(m_progressLock);
    if (!onlyWhenFinished || m_progress->isFinished())
        m_progress = std::make_shared<Progress>();
}

// The pool is created on first use. call_once makes concurrent first callers wait for and share
// the same pool, and if creating it throws, the next call tries again.
Platform::Async::WorkQueue& Ventriq::audioQueue()
{
    std::call_once(m_audioQueueOnce,
        [this] { m_audioQueue = std::make_unique<Platform::Async::WorkerPool>(4, "org.tavrin.ventriq.audio"); });
    return *m_audioQueue;
}

// Absent options never select chunking, and the comparison is strict: with a window of 480000
// samples, an array of 480000 is taken whole and one of 480001 is chunked. The size is cast to
// signed so that both sides compare as the same type.
bool Ventriq::takesChunkedRoad(
    std::size_t sampleCount, const std::optional<DecodingOptions>& options, std::int64_t windowSamples)
{
    return options && options->chunkingStrategy == ChunkingStrategy::vad
        && static_cast<std::int64_t>(sampleCount) > windowSamples;
}

// Every entry in results must be non-null, since each one is dereferenced to log its segments.
void Ventriq::logResultsIfVerbose(const Results& results, const std::optional<DecodingOptions>& options)
{
    if (!options || !options->verbose)
        return;
    Logging::info("Total Transcription Results: " + std::to_string(results.size()));
    for (std::size_t index = 0; index < results.size(); ++index) {
        Logging::debug("[Result " + std::to_string(index) + "]");
        results[index]->logSegments();
    }
}

Platform::Async::Task<Results> Ventriq::transcribeInChunks(
    std::vector<float> audioArray, DecodingOptions options, TranscriptionCallback callback, std::int64_t windowSamples)
{
    auto chunker = std::make_shared<VADAudioChunker>(16000, m_voiceActivityDetector);
    // The samples are moved into the lambda rather than copied, so audioArray must not be used
    // after this. The options are copied because they are needed again below, and the shared
    // chunker stays alive as long as the lambda does.
    auto chunking = [chunker, audio = std::move(audioArray), options, windowSamples] {
        return chunker->chunkAudio(audio, windowSamples, options);
    };
    std::vector<AudioChunk> chunks
        = co_await Platform::Async::offload(audioQueue(), std::move(chunking), Async::userInitiated);
    Logging::debug("Found " + std::to_string(chunks.size()) + " VAD chunks");
    // The total is raised before the batch starts, so the chunks' work is counted against the full
    // number from the beginning.
    raiseProgressTotal(static_cast<std::int64_t>(chunks.size()));

    // The chunker has applied the clips already.
    DecodingOptions chunkOptions = options;
    chunkOptions.clipTimestamps.clear();
    std::vector<std::vector<float>> arrays;
    std::vector<std::int64_t> offsets;
    // Offsets and arrays are filled in step, so index i means the same chunk in both. Only the
    // samples are moved out; the chunks themselves are still needed for rebasing at the end.
    for (auto& chunk : chunks) {
        offsets.push_back(chunk.seekOffsetIndex);
        arrays.push_back(std::move(chunk.audioSamples));
    }
    // The count is taken before the arrays are moved, because the order in which the call's
    // arguments are evaluated is not fixed.
    const std::size_t count = arrays.size();
    auto batch = transcribeBatch(std::move(arrays), std::vector<std::optional<DecodingOptions>>(count, chunkOptions),
        std::move(offsets), std::move(callback));
    std::vector<TranscriptionOutcome> outcomes = co_await batch;
    // Failed chunks keep their place in the result; a recording of which nothing was transcribed fails.
    const bool anySucceeded
        = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.isSuccess(); });
    // One success is enough to go on: of three chunks with one failure, the other two are still
    // returned. If all fail, the first chunk's error is thrown. A recording that gave no chunks at
    // all is not an error here and goes on with empty lists.
    if (!outcomes.empty() && !anySucceeded)
        std::rethrow_exception(outcomes.front().error());
    // Outcomes and chunks are matched by position, so the batch must return exactly one outcome
    // per chunk in the original order.
    co_return AudioChunking::rebaseChunkResults(outcomes, chunks);
}

// Passes an explicit fourth argument to reach the overload that returns a list, then keeps only
// the first result. The caller gets null when the list is empty.
Platform::Async::Task<std::shared_ptr<TranscriptionResult>> Ventriq::transcribe(
    std::vector<float> audioArray, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    auto transcribing = transcribe(std::move(audioArray), std::move(options), std::move(callback), nullptr);
    Results results = co_await transcribing;
    co_return results.empty() ? nullptr : results.front();
}

Platform::Async::Task<Results> Ventriq::transcribeResults(
    std::string audioPath, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    // The callback is copied once, so all states of this run go to the same receiver even if
    // another is set meanwhile, and it is called without the lock held.
    TranscriptionStateCallback stateCallback;
    {
        std::lock_guard lock(m_callbackLock);
        stateCallback = m_transcriptionStateCallback;
    }
    if (stateCallback)
        stateCallback(TranscriptionState::convertingAudio);
    const auto start = std::chrono::steady_clock::now();
    // Settling holds a load failure back as a value, so the timing and the log entries below are
    // still made before it is rethrown. After a failed load neither `transcribing` nor `finished`
    // is reported.
    auto loading = Platform::Async::settled(loadOnQueue(audioQueue(), audioPath, m_audioInputConfig.channelMode));
    auto loaded = co_await loading;
    const double seconds = elapsedSeconds(start);
    didLoadAudio(seconds);
    Logging::debug("Audio loading and convert time: " + std::to_string(seconds));
    Logging::logMemoryUsage("Audio Loading and Convert");
    loaded.rethrowIfFailed();

    if (stateCallback)
        stateCallback(TranscriptionState::transcribing);
    // Settled again so that a failed transcription does not leave the coroutine before `finished`
    // has been reported.
    auto transcribing = Platform::Async::settled(
        transcribe(std::move(loaded.value()), std::move(options), std::move(callback), SegmentDiscoveryCallback()));
    auto transcribed = co_await transcribing;
    if (stateCallback)
        stateCallback(TranscriptionState::finished);
    co_return std::move(transcribed.value());
}

Platform::Async::Task<std::shared_ptr<TranscriptionResult>> Ventriq::transcribe(
    std::string audioPath, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    auto transcribing = transcribeResults(std::move(audioPath), std::move(options), std::move(callback));
    Results results = co_await transcribing;
    co_return results.empty() ? nullptr : results.front();
}

// The road the other batch overloads end in. A failing item becomes a failure outcome in its own
// place instead of ending the batch, and outcome k belongs to array k.
Platform::Async::Task<std::vector<Ventriq::TranscriptionOutcome>> Ventriq::transcribeBatch(
    std::vector<std::vector<float>> audioArrays, std::vector<std::optional<DecodingOptions>> optionsArray,
    std::optional<std::vector<std::int64_t>> seekOffsets, TranscriptionCallback callback)
{
    std::vector<TranscriptionOutcome> outcomes;
    // A mismatch is reported as a single failure outcome, not as an exception, so in this case the
    // list length says nothing about the number of arrays.
    if (audioArrays.size() != optionsArray.size()) {
        outcomes.push_back(TranscriptionOutcome::failure(std::make_exception_ptr(
            WhisperError::transcriptionFailed("The number of audio arrays and decoding options must be balanced."))));
        co_return outcomes;
    }
    if (seekOffsets && seekOffsets->size() != audioArrays.size()) {
        outcomes.push_back(TranscriptionOutcome::failure(std::make_exception_ptr(WhisperError::transcriptionFailed(
            "The number of audio arrays and seek offset indexes must be balanced."))));
        co_return outcomes;
    }
    const std::size_t total = audioArrays.size();
    // A size of 0 means everything in one batch. Ten arrays with a largest count of 4 run as 0-3,
    // 4-7 and 8-9. With no arrays the size stays 0, but the loop is never entered, so it cannot
    // spin.
    const std::size_t batchSize = batchSizeOf(optionsArray) == 0 ? total : batchSizeOf(optionsArray);
    const SegmentDiscoveryCallback facadeSegments = segmentDiscoveryCallback();
    for (std::size_t batchStart = 0; batchStart < total; batchStart += batchSize) {
        const std::size_t batchEnd = std::min(total, batchStart + batchSize);
        std::vector<Platform::Async::Task<Results>> items;
        for (std::size_t k = batchStart; k < batchEnd; ++k) {
            TranscriptionCallback windowCallback;
            if (callback) {
                // The window id becomes the index in the whole list, not in the batch: with
                // batches of 4, the first item of the second batch reports 4. The progress arrives
                // as const, hence the copy, and the callback's return value is handed back
                // unchanged.
                windowCallback = [callback, k](const TranscriptionProgress& progress) {
                    TranscriptionProgress renumbered = progress;
                    renumbered.windowId = static_cast<std::int64_t>(k);
                    return callback(renumbered);
                };
            }
            SegmentDiscoveryCallback segmentCallback = facadeSegments;
            if (seekOffsets && facadeSegments) {
                // Each array counts its positions from its own start, so the offset is added to
                // put them back in the recording: with an offset of 480000, position 1600 is
                // reported as 481600. Without offsets the facade's callback is passed on
                // unwrapped.
                segmentCallback = [facadeSegments, offset = (*seekOffsets)[k]](
                                      int seekPosition, const std::vector<TranscriptionSegment>& segments) {
                    std::vector<TranscriptionSegment> moved = segments;
                    for (auto& segment : moved)
                        segment.seek += offset;
                    facadeSegments(seekPosition + static_cast<int>(offset), moved);
                };
            }
            // Each array is moved out exactly once, since k never repeats across batches.
            items.push_back(transcribe(
                std::move(audioArrays[k]), optionsArray[k], std::move(windowCallback), std::move(segmentCallback)));
        }
        auto running = Platform::Async::allSettled(std::move(items));
        // The next batch starts only when every item of this one has ended, so one long item holds
        // back those that follow.
        auto settledItems = co_await running;
        for (auto& item : settledItems)
            outcomes.push_back(item.hasValue() ? TranscriptionOutcome::success(std::move(item.value()))
                                               : TranscriptionOutcome::failure(item.error()));
    }
    co_return outcomes;
}

Platform::Async::Task<std::vector<Ventriq::TranscriptionOutcome>> Ventriq::transcribeBatch(
    std::vector<std::vector<float>> audioArrays, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    // Read before the move below, which may empty the vector first. Since every array gets the
    // same options, their worker count becomes the batch size.
    const std::size_t count = audioArrays.size();
    auto batch = transcribeBatch(std::move(audioArrays), std::vector<std::optional<DecodingOptions>>(count, options),
        std::nullopt, std::move(callback));
    std::vector<TranscriptionOutcome> outcomes = co_await batch;
    co_return outcomes;
}

// Keeps the position of each array but not its error; callers that need the reason for a failure
// use transcribeBatch().
Platform::Async::Task<std::vector<std::optional<Results>>> Ventriq::transcribe(
    std::vector<std::vector<float>> audioArrays, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    auto batch = transcribeBatch(std::move(audioArrays), std::move(options), std::move(callback));
    std::vector<TranscriptionOutcome> outcomes = co_await batch;
    co_return transcriptionsOrNil(outcomes);
}

Platform::Async::Task<std::vector<Ventriq::TranscriptionOutcome>> Ventriq::transcribeBatch(
    std::vector<std::string> audioPaths, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    TranscriptionStateCallback stateCallback;
    {
        std::lock_guard lock(m_callbackLock);
        stateCallback = m_transcriptionStateCallback;
    }
    if (stateCallback)
        stateCallback(TranscriptionState::convertingAudio);
    const auto start = std::chrono::steady_clock::now();
    std::vector<Platform::Async::Task<std::vector<float>>> loads;
    // Loads for all files are handed over together, and the audio queue decides how many run at
    // once. Settling them means that one unreadable file does not stop the others.
    for (const auto& path : audioPaths) {
        loads.push_back(loadOnQueue(audioQueue(), path, m_audioInputConfig.channelMode));
    }
    auto loading = Platform::Async::allSettled(std::move(loads));
    auto loaded = co_await loading;
    const double seconds = elapsedSeconds(start);
    didLoadAudio(seconds);
    Logging::debug("Total Audio Loading and Converting Time: " + std::to_string(seconds));

    // Only files that loaded are passed on, so from here positions in arrays can differ from
    // positions in audioPaths; the loop at the end restores them.
    std::vector<std::vector<float>> arrays;
    for (auto& load : loaded) {
        if (load.hasValue())
            arrays.push_back(std::move(load.value()));
    }
    if (stateCallback)
        stateCallback(TranscriptionState::transcribing);
    auto transcribing = transcribeBatch(std::move(arrays), std::move(options), std::move(callback));
    std::vector<TranscriptionOutcome> transcribed = co_await transcribing;

    std::vector<TranscriptionOutcome> outcomes;
    // `next` advances only for files that loaded. With files A, B and C where B failed, the arrays
    // are A and C, and the outcomes become transcribed 0, B's load error, transcribed 1.
    std::size_t next = 0;
    for (const auto& load : loaded) {
        if (!load.hasValue())
            outcomes.push_back(TranscriptionOutcome::failure(load.error()));
        else
            outcomes.push_back(transcribed.at(next++));
    }
    // Reached even when every file failed, because failures travel as outcomes and not as
    // exceptions.
    if (stateCallback)
        stateCallback(TranscriptionState::finished);
    co_return outcomes;
}

Platform::Async::Task<std::vector<std::optional<Results>>> Ventriq::transcribe(
    std::vector<std::string> audioPaths, std::optional<DecodingOptions> options, TranscriptionCallback callback)
{
    auto batch = transcribeBatch(std::move(audioPaths), std::move(options), std::move(callback));
    std::vector<TranscriptionOutcome> outcomes = co_await batch;
    co_return transcriptionsOrNil(outcomes);
}

} // namespace Ventriq
