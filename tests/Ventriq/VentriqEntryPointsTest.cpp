// VentriqEntryPointsTest.cpp - the facade's several-arrays, several-files and chunked roads over a
// scripted single-array transcription that finishes in virtual time: batch sizes, balance failures,
// input order under reversed completion, failing items and chunks, and the file stages.
#include "Ventriq/Ventriq.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/Settled.h"
#include "Platform/Async/SleepFor.h"
#include "Support/WavFile.h"
#include "Ventriq/Audio/FailedChunkResult.h"
#include "Ventriq/Results/TranscriptionProgress.h"
#include "Ventriq/Results/TranscriptionSegment.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <algorithm>

using Platform::Async::ManualLoop;
using Ventriq::DecodingOptions;
using Ventriq::TranscriptionResult;
using Ventriq::TranscriptionState;
using Ventriq::WhisperError;
using namespace std::chrono_literals;

namespace {

using Results = std::vector<std::shared_ptr<TranscriptionResult>>;

// A facade whose single-array transcription of item k (audio whose first sample is k) takes
// `durations[k]` of virtual time, reports one progress and one segment, and fails for the items in
// `failing`. Audio the chunked road would cut goes there, as in the real facade.
class ScriptedFacade final : public Ventriq::Ventriq {
public:
    // The loop is held by reference, so it has to be declared before the facade and outlive it, as
    // it does in each test here.
    explicit ScriptedFacade(ManualLoop& loop)
        : m_loop(loop)
    {
    }

    // What one single-array transcription was given. The entry is made before the item's wait, so
    // it is there for an item that fails later, and the list is in start order.
    struct Call {
        int item;
        std::size_t sampleCount;
        std::optional<DecodingOptions> options;
    };

    // Indexed by item number and not by call order. An item past the end of the list, or the -1 of
    // an empty array, takes 10 ms.
    std::vector<Platform::Async::Duration> durations;
    // A listed item fails only after its wait and both callbacks, so it still shows in `calls` and
    // `finished` and still reports progress.
    std::vector<int> failing;
    std::vector<Call> calls;
    std::vector<int> finished;
    int inFlight = 0;
    // A high-water mark that is not reset: a test that compares several batch sizes needs a fresh
    // facade for each.
    int mostInFlight = 0;
    std::vector<double> audioLoadings;
    // The facade's progress total as each single-array transcription starts.
    std::vector<std::int64_t> progressTotals;
    // File loads wait here until runAll is called, which runToEnd does between two passes of the
    // loop. A test that pumps the loop by itself can therefore use only arrays.
    Platform::Async::ManualWorkQueue queue;

    using ::Ventriq::Ventriq::transcribe;
    // A chunked recording leaves through the first branch and is not recorded itself; its chunks
    // come back through this override, so `calls` shows the chunks. The whole 600000-sample
    // recording gives two entries, not three.
    Platform::Async::Task<Results> transcribe(std::vector<float> audioArray, std::optional<DecodingOptions> options,
        TranscriptionCallback callback, SegmentDiscoveryCallback segmentCallback) override
    {
        // 480000 samples are 30 s at 16 kHz. Audio of exactly that length stays on the
        // single-array road. The dereference of `options` below relies on the chunked road being
        // refused when there are none.
        if (takesChunkedRoad(audioArray.size(), options, 480000)) {
            auto chunked = transcribeInChunks(std::move(audioArray), *options, std::move(callback), 480000);
            Results results = co_await chunked;
            co_return results;
        }
        // The first sample is cut to a whole number, so audio filled with 0.5 counts as item 0. An
        // empty array has no first sample and becomes -1, which matches no entry of `durations`.
        const int item = audioArray.empty() ? -1 : static_cast<int>(audioArray.front());
        calls.push_back({ item, audioArray.size(), options });
        // Read before the wait, so it shows what the caller had set by the time this item began
        // and not what came later.
        progressTotals.push_back(progress()->totalUnitCount());
        // Counted before the first suspension: items started together all raise the count before
        // one of them sleeps to its end, so five started at once give 5.
        mostInFlight = std::max(mostInFlight, ++inFlight);
        const auto duration = item >= 0 && std::size_t(item) < durations.size() ? durations[std::size_t(item)] : 10ms;
        co_await Platform::Async::sleepFor(m_loop, duration);
        // Lowered before the failure check, so a failing item does not stay counted as running.
        --inFlight;
        finished.push_back(item);
        // The callback's answer is dropped: a caller cannot stop a scripted transcription by it.
        if (callback)
            callback(::Ventriq::TranscriptionProgress { .text = "partial" });
        // Position 0 and seek 100 are fixed, so that a shift added by the batch road can be read
        // off. With an offset of 40 the caller sees position 40 and seek 140.
        if (segmentCallback)
            segmentCallback(
                0, { ::Ventriq::TranscriptionSegment { .id = 0, .seek = 100, .start = 1.0f, .end = 2.0f } });
        if (std::find(failing.begin(), failing.end(), item) != failing.end())
            throw WhisperError::decodingFailed("Decoding failed");
        // The segment is on the item's own time line, from 1 s to 2 s with seek 0. For a chunk cut
        // at 30 s the chunked road has to turn this into a start of 31 s and a seek of 480000.
        co_return Results { std::make_shared<TranscriptionResult>("item " + std::to_string(item),
            std::vector { ::Ventriq::TranscriptionSegment { .id = 0, .seek = 0, .start = 1.0f, .end = 2.0f } }) };
    }

    // Puts the facade's file loading on the test's own thread, so that its order against the loop
    // is fixed.
    Platform::Async::WorkQueue& audioQueue() override { return queue; }
    void didLoadAudio(double seconds) override { audioLoadings.push_back(seconds); }

private:
    ManualLoop& m_loop;
};

// Runs `task` on the loop to its end: virtual time moves on and queued file loads run on this thread.
template <class T> T runToEnd(ManualLoop& loop, ScriptedFacade& facade, Platform::Async::Task<T> task)
{
    // Filled only on success. Being optional, it asks no default constructor of T.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing: a coroutine keeps its parameters in its own frame but reaches
    // captures through the lambda object. The three references point at locals above, which
    // outlive the pumping below.
    auto wrapper = [](Platform::Async::Task<T> inner, std::optional<T>& out, std::exception_ptr& failure,
                       bool& ended) -> Platform::Async::Task<void> {
        // settled turns a thrown error into a value, so the end flag below is reached on failure
        // too.
        auto outcome = co_await Platform::Async::settled(std::move(inner));
        if (outcome)
            out.emplace(std::move(outcome.value()));
        else
            failure = outcome.error();
        // Set last, so that once the pumping loop sees it the value or the error is already
        // stored.
        ended = true;
    };
    auto handle = Platform::Async::startTask(loop, wrapper(std::move(task), value, error, done));
    // The bound allows at most 10 s of virtual time. A task that never ends then fails the test
    // instead of hanging it.
    for (int step = 0; step < 10000 && !done; ++step) {
        // The first pass lets the task queue a file load, runAll performs it, and the second pass
        // resumes the task with the samples. The clock moves only after that, so loading a file
        // costs no virtual time.
        loop.runUntilIdle();
        facade.queue.runAll();
        loop.runUntilIdle();
        if (!done)
            loop.advance(1ms);
    }
    EXPECT_TRUE(done);
    // Thrown again on the caller's side, so that tests can use EXPECT_THROW or a catch around
    // runToEnd.
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// Array k holds 16 samples of value k, so ScriptedFacade reads item k from it. At 16 samples it is
// far below the 30 s window and is not cut into chunks.
std::vector<std::vector<float>> itemArrays(int count)
{
    std::vector<std::vector<float>> arrays;
    for (int k = 0; k < count; ++k)
        arrays.push_back(std::vector<float>(16, float(k)));
    return arrays;
}

// The temperature has no effect on the scripted transcription; it serves as a mark by which one
// item's options can be told from another's.
DecodingOptions withWorkers(std::int64_t workers, float temperature = 0)
{
    DecodingOptions options;
    options.concurrentWorkerCount = workers;
    options.temperature = temperature;
    return options;
}

// The pointer must hold an exception, since rethrowing a null one is undefined. An exception that
// does not derive from std::exception passes through to the test.
std::string messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

} // namespace

// All items last the same 10 ms, so the highest number in flight equals the size of the largest
// batch. With a count of 2, five items run as 2, 2 and 1; where the count sets no limit all five
// overlap.
TEST(VentriqEntryPoints, itemsRunInBatchesOfTheLargestWorkerCount)
{
    const struct {
        const char* name;
        std::vector<std::optional<DecodingOptions>> options;
        int mostAtOnce;
    } cases[] = {
        { "two workers", std::vector<std::optional<DecodingOptions>>(5, withWorkers(2)), 2 },
        { "the largest count wins", { withWorkers(1), std::nullopt, withWorkers(3), withWorkers(2), std::nullopt }, 3 },
        { "options all absent: everything at once", std::vector<std::optional<DecodingOptions>>(5), 5 },
        { "no workers: everything at once", std::vector<std::optional<DecodingOptions>>(5, withWorkers(0)), 5 },
        // A negative count is taken as 0; it once dropped every item (or crashed the files road).
        { "a negative count: everything at once", std::vector<std::optional<DecodingOptions>>(5, withWorkers(-4)), 5 },
    };
    for (const auto& c : cases) {
        ManualLoop loop;
        ScriptedFacade facade(loop);
        auto outcomes = runToEnd(loop, facade, facade.transcribeBatch(itemArrays(5), c.options, std::nullopt, {}));
        EXPECT_EQ(outcomes.size(), 5u) << c.name;
        EXPECT_EQ(facade.mostInFlight, c.mostAtOnce) << c.name;
        for (const auto& outcome : outcomes)
            EXPECT_TRUE(outcome.isSuccess()) << c.name;
    }
}

// Item 4 is the first of its batch but the fifth of the list. An index counted within the batch
// would give it item 0's temperature, offset and window id, and the values here differ per item to
// show that.
TEST(VentriqEntryPoints, theFifthItemOfBatchesOfTwoUsesItsOwnOptionsOffsetAndWindowId)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    std::vector<std::pair<int, std::int64_t>> segmentSeeks; // (seek position, segment seek)
    facade.setSegmentDiscoveryCallback([&](int position, const std::vector<Ventriq::TranscriptionSegment>& segments) {
        segmentSeeks.emplace_back(position, segments.at(0).seek);
    });
    std::vector<std::int64_t> windowIds;
    std::vector<std::optional<DecodingOptions>> options;
    for (int k = 0; k < 5; ++k)
        options.push_back(withWorkers(2, 0.1f * float(k)));
    auto outcomes = runToEnd(loop, facade,
        facade.transcribeBatch(itemArrays(5), options, std::vector<std::int64_t> { 0, 10, 20, 30, 40 },
            [&](const Ventriq::TranscriptionProgress& progress) -> std::optional<bool> {
                // The scripted progress sets no window id, so the ids 0 to 4 seen here were put in
                // by the batch road.
                windowIds.push_back(progress.windowId);
                return std::nullopt;
            }));
    ASSERT_EQ(outcomes.size(), 5u);
    // Batches [0, 1], [2, 3], [4]: a batch starts when the one before has ended.
    EXPECT_EQ(facade.mostInFlight, 2);
    ASSERT_EQ(facade.calls.size(), 5u);
    EXPECT_EQ(facade.calls[4].item, 4);
    EXPECT_FLOAT_EQ(facade.calls[4].options->temperature, 0.4f);
    std::sort(windowIds.begin(), windowIds.end());
    EXPECT_EQ(windowIds, (std::vector<std::int64_t> { 0, 1, 2, 3, 4 }));
    // After sorting, the last pair belongs to the largest offset: position 0 + 40, and segment
    // seek 100 + 40 = 140.
    std::sort(segmentSeeks.begin(), segmentSeeks.end());
    EXPECT_EQ(segmentSeeks.back(), std::make_pair(40, std::int64_t(140)));
    EXPECT_EQ(outcomes[4].value().front()->text(), "item 4");
}

// The lists are checked before anything starts. The single outcome stands for the whole call:
// three arrays with two options give one failure, not three.
TEST(VentriqEntryPoints, unbalancedListsGiveOneFailureAndTranscribeNothing)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    auto options = runToEnd(loop, facade,
        facade.transcribeBatch(itemArrays(3), std::vector<std::optional<DecodingOptions>>(2), std::nullopt, {}));
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(messageOf(options[0].error()), "The number of audio arrays and decoding options must be balanced.");

    auto offsets = runToEnd(loop, facade,
        facade.transcribeBatch(
            itemArrays(3), std::vector<std::optional<DecodingOptions>>(3), std::vector<std::int64_t> { 0, 1 }, {}));
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(messageOf(offsets[0].error()), "The number of audio arrays and seek offset indexes must be balanced.");
    EXPECT_TRUE(facade.calls.empty());

    // Empty lists are balanced, so this is no failure: there is simply no outcome.
    auto empty = runToEnd(
        loop, facade, facade.transcribeBatch({}, std::vector<std::optional<DecodingOptions>> {}, std::nullopt, {}));
    EXPECT_TRUE(empty.empty());
}

TEST(VentriqEntryPoints, outcomesKeepInputOrderWhenLaterItemsFinishFirstAndOneFailureStaysItsOwn)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    // Without options all five start together, so the falling durations make them finish from last
    // to first.
    facade.durations = { 50ms, 40ms, 30ms, 20ms, 10ms };
    facade.failing = { 2 };
    auto outcomes = runToEnd(loop, facade, facade.transcribeBatch(itemArrays(5), std::nullopt, {}));
    EXPECT_EQ(facade.finished, (std::vector<int> { 4, 3, 2, 1, 0 }));
    ASSERT_EQ(outcomes.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        if (k == 2) {
            EXPECT_EQ(messageOf(outcomes[2].error()), "Decoding failed");
            continue;
        }
        ASSERT_TRUE(outcomes[k].isSuccess()) << k;
        EXPECT_EQ(outcomes[k].value().front()->text(), "item " + std::to_string(k));
    }

    // The durations and the failing item still apply. This form drops the error and leaves an
    // empty place, so item 2 is absent while the list keeps its three places.
    auto optionalResults = runToEnd(loop, facade, facade.transcribe(itemArrays(3), std::nullopt, {}));
    ASSERT_EQ(optionalResults.size(), 3u);
    EXPECT_TRUE(optionalResults[0].has_value());
    EXPECT_FALSE(optionalResults[2].has_value());
}

// The two calls interleave: items 3 and 1 of the second end after 5 and 10 ms, items 2 and 0 of
// the first after 20 and 30 ms. State shared between the calls would mix up their outcomes.
TEST(VentriqEntryPoints, concurrentCallersOfOneFacadeEachGetTheirOwnOutcomes)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    facade.durations = { 30ms, 10ms, 20ms, 5ms };
    // Sized before the callers start, because each keeps a reference to its element and growing
    // the vector would move the elements.
    std::vector<std::vector<Ventriq::Ventriq::TranscriptionOutcome>> results(2);
    auto caller = [](ScriptedFacade& f, std::vector<std::vector<float>> arrays,
                      std::vector<Ventriq::Ventriq::TranscriptionOutcome>& out) -> Platform::Async::Task<void> {
        auto batch = f.transcribeBatch(std::move(arrays), std::nullopt, {});
        out = co_await batch;
    };
    auto first = itemArrays(4);
    std::vector<std::vector<float>> second { first[3], first[1] };
    auto a = Platform::Async::startTask(loop, caller(facade, { first[0], first[2] }, results[0]));
    auto b = Platform::Async::startTask(loop, caller(facade, second, results[1]));
    for (int step = 0; step < 100 && !(a.isDone() && b.isDone()); ++step) {
        loop.runUntilIdle();
        loop.advance(1ms);
    }
    ASSERT_TRUE(a.isDone() && b.isDone());
    EXPECT_EQ(results[0][0].value().front()->text(), "item 0");
    EXPECT_EQ(results[0][1].value().front()->text(), "item 2");
    EXPECT_EQ(results[1][0].value().front()->text(), "item 3");
    EXPECT_EQ(results[1][1].value().front()->text(), "item 1");
    // Two items of each call overlapped, so neither call waited for the other.
    EXPECT_EQ(facade.mostInFlight, 4);
}

TEST(VentriqEntryPoints, aChunkedRecordingKeepsTheOtherChunksAndShowsTheFailedOneInItsPlace)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    // 37.5 s of speech: chunks [0, 30 s) and [30 s, 37.5 s). Each chunk's first sample names its item.
    std::vector<float> audio(600000, 0.5f);
    // The fill of 0.5 would read as item 0 anyway. The mark that matters is the 1.0 at sample
    // 480000, which is 30 s × 16000 and so the first sample of the second chunk.
    audio[0] = 0.0f;
    audio[480000] = 1.0f;
    facade.failing = { 0 };
    DecodingOptions options;
    options.chunkingStrategy = Ventriq::ChunkingStrategy::vad;
    // Set only so that its removal from the chunks' own options can be seen below.
    options.clipTimestamps = { 0.0f };
    auto results = runToEnd(loop, facade, facade.transcribe(audio, options, {}, {}));
    ASSERT_EQ(results.size(), 2u);
    // A failed chunk is a result of a derived type that carries the error, so the list keeps its
    // length and order and the reader tells it apart by the cast.
    const auto* failed = dynamic_cast<const Ventriq::FailedChunkResult*>(results[0].get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->seekTime(), 0.0f);
    EXPECT_EQ(messageOf(failed->error()), "Decoding failed");
    EXPECT_EQ(results[1]->text(), "item 1");
    EXPECT_EQ(results[1]->seekTime(), 30.0f);
    // The scripted start of 1 s plus the chunk's 30 s.
    EXPECT_EQ(results[1]->segments().at(0).start, 31.0f);
    EXPECT_EQ(results[1]->segments().at(0).seek, 480000);
    // The chunks were transcribed without the clips, which the chunker had applied.
    ASSERT_EQ(facade.calls.size(), 2u);
    // What is left after the cut: 600000 - 480000 samples.
    EXPECT_EQ(facade.calls[1].sampleCount, 120000u);
    EXPECT_TRUE(facade.calls[1].options->clipTimestamps.empty());

    // Exactly one window is not chunked.
    auto single = runToEnd(loop, facade, facade.transcribe(std::vector<float>(480000, 3.0f), options, {}, {}));
    EXPECT_EQ(single.size(), 1u);

    // When every chunk fails, the recording fails with the first chunk's error.
    facade.failing = { 0, 1 };
    EXPECT_THROW(runToEnd(loop, facade, facade.transcribe(audio, options, {}, {})), WhisperError);
}

TEST(VentriqEntryPoints, theChunkedRoadRaisesTheProgressTotalToItsChunkCountBeforeTheFirstChunk)
{
    // Chunks [0, 30 s) and [30 s, 37.5 s).
    const std::vector<float> audio(600000, 0.5f);
    DecodingOptions options;
    options.chunkingStrategy = Ventriq::ChunkingStrategy::vad;
    // The total is raised but not lowered: from 0 it becomes the chunk count 2, while a total of 5
    // stays 5.
    struct Case {
        std::int64_t totalBefore;
        std::int64_t totalSeen;
    };
    for (const Case& entry : { Case { 0, 2 }, Case { 5, 5 } }) {
        SCOPED_TRACE(entry.totalBefore);
        ManualLoop loop;
        ScriptedFacade facade(loop);
        facade.progress()->setTotalUnitCount(entry.totalBefore);
        auto results = runToEnd(loop, facade, facade.transcribe(audio, options, {}, {}));
        EXPECT_EQ(results.size(), 2u);
        // One entry per chunk, each read as that chunk started. The first being right too shows
        // that the total was set before any chunk ran.
        EXPECT_EQ(facade.progressTotals, std::vector<std::int64_t>(2, entry.totalSeen));
    }
}

TEST(VentriqEntryPoints, severalFilesKeepAFileThatCannotBeLoadedInItsPlace)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    std::vector<TranscriptionState> states;
    facade.setTranscriptionStateCallback([&](TranscriptionState state) { states.push_back(state); });
    const std::string good = Tavrin::Testing::fixturePath("speech/dictation-16k.wav");
    const std::string missing = "/nonexistent/tavrin/missing.wav";
    auto outcomes
        = runToEnd(loop, facade, facade.transcribeBatch(std::vector<std::string> { missing, good }, std::nullopt, {}));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(messageOf(outcomes[0].error()), "Resource path does not exist " + missing);
    ASSERT_TRUE(outcomes[1].isSuccess());
    ASSERT_EQ(facade.calls.size(), 1u);
    // The file must arrive whole, with one sample for each of its frames.
    EXPECT_EQ(facade.calls[0].sampleCount, Tavrin::Testing::readWavFile(good).frameCount());
    // The stages belong to the call and not to each file: two files, one of them missing, still
    // give three states.
    EXPECT_EQ(states,
        (std::vector {
            TranscriptionState::convertingAudio, TranscriptionState::transcribing, TranscriptionState::finished }));
    EXPECT_EQ(facade.audioLoadings.size(), 1u);

    // The same pair in the other order, so that the empty place is seen to follow the input.
    auto optional
        = runToEnd(loop, facade, facade.transcribe(std::vector<std::string> { good, missing }, std::nullopt, {}));
    ASSERT_EQ(optional.size(), 2u);
    EXPECT_TRUE(optional[0].has_value());
    EXPECT_FALSE(optional[1].has_value());
}

TEST(VentriqEntryPoints, oneFileReportsItsStagesAndAMissingFileOnlyTheFirst)
{
    ManualLoop loop;
    ScriptedFacade facade(loop);
    std::vector<TranscriptionState> states;
    facade.setTranscriptionStateCallback([&](TranscriptionState state) { states.push_back(state); });
    const std::string good = Tavrin::Testing::fixturePath("speech/dictation-16k.wav");
    auto result = runToEnd(loop, facade, facade.transcribe(good, std::nullopt, {}));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(states.size(), 3u);

    states.clear();
    const std::string missing = "/nonexistent/tavrin/missing.wav";
    try {
        (void)runToEnd(loop, facade, facade.transcribeResults(missing, std::nullopt, {}));
        ADD_FAILURE() << "a missing file was transcribed";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error, WhisperError::loadAudioFailed("Resource path does not exist " + missing));
    }
    // The run stops in the loading stage: neither transcribing nor finished is reported when there
    // is no audio.
    EXPECT_EQ(states, std::vector { TranscriptionState::convertingAudio });
    // One entry from each of the two calls so far, so the loading time is reported for the failed
    // load as well.
    EXPECT_EQ(facade.audioLoadings.size(), 2u);

    // A failed transcription still reports finished.
    states.clear();
    // Speech samples lie between -1 and 1, so the file's first sample is cut to 0 and the file
    // counts as item 0.
    facade.failing = { 0 };
    EXPECT_THROW(runToEnd(loop, facade, facade.transcribe(good, std::nullopt, {})), WhisperError);
    EXPECT_EQ(states.back(), TranscriptionState::finished);
}
