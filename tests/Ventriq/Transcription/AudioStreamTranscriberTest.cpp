// AudioStreamTranscriberTest.cpp - the live loop over a scripted audio stage and scripted passes in virtual
// time: when a pass runs, which segments are confirmed, how progress texts are followed, the early-stop
// verdict, and starting, stopping and failing.
#include "Ventriq/Transcription/AudioStreamTranscriber.h"

#include "Support/LogCapture.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/Settled.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>

using Platform::Async::ManualLoop;
using Platform::Async::ManualWorkQueue;
using Ventriq::AudioStreamTranscriber;
using Ventriq::DecodingOptions;
using Ventriq::TranscriptionProgress;
using Ventriq::TranscriptionResult;
using Ventriq::TranscriptionSegment;
using State = AudioStreamTranscriber::State;
using namespace std::chrono_literals;

namespace {

// An audio stage the test fills by hand.
class ScriptedAudioStage final : public Ventriq::AudioProcessing {
public:
    bool permission = true;
    // When set, beginCapture throws it; when null, capture starts normally.
    std::exception_ptr captureFailure;
    int captures = 0;
    int stops = 0;

    // Records `count` samples of `level` as one buffer.
    void record(std::size_t count, float level)
    {
        // The callback is copied under the lock and called after the lock is released. Called
        // inside, it would deadlock as soon as it asked this stage for samples or levels, because
        // the mutex isn't recursive.
        BufferCallback callback;
        {
            std::lock_guard lock(m_mutex);
            m_samples.insert(m_samples.end(), count, 0.1f);
            // One level is added per call whatever the sample count, and it isn't computed from
            // the samples, which are always 0.1. Tests can thus set loudness and length
            // independently.
            m_levels.push_back(level);
            callback = m_callback;
        }
        if (callback)
            callback(std::vector<float>(count, 0.1f));
    }

    Platform::Async::Task<bool> requestRecordPermission() override { co_return permission; }
    std::vector<float> audioSamples() const override
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    std::size_t audioSampleCount() const override
    {
        std::lock_guard lock(m_mutex);
        return m_samples.size();
    }
    // Nothing is ever discarded, so the sample count grows with each recording until the next
    // beginCapture clears it.
    void discardSamples(std::int64_t) override { }
    std::vector<float> relativeEnergyLevels() const override
    {
        std::lock_guard lock(m_mutex);
        return m_levels;
    }
    std::int64_t relativeEnergyWindow() const override { return 20; }
    void setRelativeEnergyWindow(std::int64_t) override { }
    void beginCapture(std::optional<Ventriq::AudioDeviceID>, BufferCallback onBuffer) override
    {
        // Counted before the failure below can be thrown, so a capture that fails to start still
        // counts as one attempt.
        ++captures;
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_levels.clear();
        // A failed start has already cleared the earlier samples and levels but leaves the
        // callback as it was.
        if (captureFailure)
            std::rethrow_exception(captureFailure);
        m_callback = std::move(onBuffer);
    }
    void pauseCapture() override { }
    // Only counts the call. The callback stays in place, so recording after a stop would still
    // reach it.
    void stopCapture() override { ++stops; }
    void resumeCapture(std::optional<Ventriq::AudioDeviceID>, BufferCallback) override { }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<float> m_levels;
    BufferCallback m_callback;
};

// A transcribe task that answers each pass with the next scripted segment list (or failure), after
// handing the progress reports of `reports` to the pass's callback.
class ScriptedPasses final : public Ventriq::TranscribeTask {
public:
    // The base class gets null for its stages, which works because run is overridden below and
    // touches none of them.
    ScriptedPasses()
        : TranscribeTask({}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
    {
    }

    struct Pass {
        std::vector<TranscriptionSegment> segments;
        bool fails = false;
    };
    std::deque<Pass> passes;
    std::vector<TranscriptionProgress> reports;
    std::vector<std::size_t> sampleCounts;
    std::vector<std::vector<float>> clips;
    std::vector<std::optional<bool>> verdicts;

    // Each call adds one entry to sampleCounts and clips, and one verdict per report. The options
    // are dereferenced without a test, so the caller has to pass them.
    std::shared_ptr<TranscriptionResult> run(std::vector<float> audioArray, std::optional<DecodingOptions> options,
        ProgressCallback callback, std::stop_token) override
    {
        // Noted before the scripted failure can be thrown, so sampleCounts.size() is the number of
        // passes started, failed ones included.
        sampleCounts.push_back(audioArray.size());
        clips.push_back(options->clipTimestamps);
        for (const auto& report : reports)
            verdicts.push_back(callback(report));
        // Once the script is used up, further passes succeed with no segments, so a test needs to
        // list only the passes it cares about.
        Pass pass = passes.empty() ? Pass {} : passes.front();
        if (!passes.empty())
            passes.pop_front();
        if (pass.fails)
            throw Ventriq::WhisperError::decodingFailed("Decoding failed");
        return std::make_shared<TranscriptionResult>("", pass.segments);
    }
};

// Makes a segment one second long. Tests tell segments apart by their end and text, as id and seek
// are always 0.
TranscriptionSegment segmentEnding(float end, std::string text = "words")
{
    return TranscriptionSegment { .id = 0, .seek = 0, .start = end - 1, .end = end, .text = std::move(text) };
}

struct Rig {
    // With these settings the two newest segments stay unconfirmed and the voice test is off. When
    // it is on, 0.3 is the level that separates silence from speech.
    explicit Rig(AudioStreamTranscriber::Settings settings = { 2, 0.3f, 4, false })
    {
        // The observer keeps a pointer to this rig, so a rig must not be copied or moved. It
        // stores the state before and after each change.
        transcriber = AudioStreamTranscriber::create(loop, queue, passes, audio, DecodingOptions(), settings,
            [this](const State& before, const State& after) { changes.emplace_back(before, after); });
    }

    // Runs one loop step to its end: passes run on this thread, sleeps in virtual time.
    void step()
    {
        bool done = false;
        // The transcriber is taken by value, so the coroutine frame keeps it alive while
        // suspended. The flag is a reference to a local of step, so the task has to end before
        // step returns.
        auto body = [](std::shared_ptr<AudioStreamTranscriber> t, bool& ended) -> Platform::Async::Task<void> {
            auto stepping = t->transcribeNewAudio();
            co_await stepping;
            ended = true;
        };
        Platform::Async::startTask(loop, body(transcriber, done));
        // Each round runs the loop, then the queued work, then the loop again, because a pass runs
        // on the queue and its result returns to the loop. Time moves only if the step is still
        // waiting, at most 100 times 10 ms, so a step that hangs fails after one virtual second.
        for (int i = 0; i < 100 && !done; ++i) {
            loop.runUntilIdle();
            queue.runAll();
            loop.runUntilIdle();
            if (!done)
                loop.advance(10ms);
        }
        // A failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(done);
    }

    // Drives the endless live loop, which step can't do because it waits for an end. Each round
    // moves the clock by 100 ms whether or not anything was waiting.
    void pump(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            loop.runUntilIdle();
            queue.runAll();
            loop.runUntilIdle();
            loop.advance(100ms);
        }
    }

    // The loop and the queue are declared before the transcriber, so they exist when it is created
    // and are destroyed after it.
    ManualLoop loop;
    ManualWorkQueue queue;
    std::shared_ptr<ScriptedAudioStage> audio = std::make_shared<ScriptedAudioStage>();
    std::shared_ptr<ScriptedPasses> passes = std::make_shared<ScriptedPasses>();
    std::vector<std::pair<State, State>> changes;
    std::shared_ptr<AudioStreamTranscriber> transcriber;
};

} // namespace

TEST(AudioStreamTranscriber, aPassRunsOnlyWithMoreThanOneSecondOfNewAudio)
{
    Rig rig;
    // Exactly 16000 samples are one second at 16 kHz, and that isn't yet more than a second. The
    // single sample added below makes the difference.
    rig.audio->record(16000, 0.5f);
    rig.step();
    EXPECT_TRUE(rig.passes->sampleCounts.empty());
    EXPECT_EQ(rig.transcriber->state().currentText, "Waiting for speech...");
    // A skipped step leaves this at 0, so the audio still counts as new for the next step.
    EXPECT_EQ(rig.transcriber->state().lastBufferSize, 0);

    rig.audio->record(1, 0.5f);
    rig.step();
    EXPECT_EQ(rig.passes->sampleCounts, std::vector<std::size_t> { 16001 });
    EXPECT_EQ(rig.transcriber->state().lastBufferSize, 16001);
    EXPECT_EQ(rig.transcriber->state().currentText, "");

    // The next pass needs another second past the last one, and hands over the whole recording.
    rig.audio->record(16000, 0.5f);
    // The recording now has 32001 samples, of which 32001 - 16001 = 16000 are new, again one too
    // few. One more sample brings it to 32002 and starts the pass.
    rig.step();
    EXPECT_EQ(rig.passes->sampleCounts.size(), 1u);
    rig.audio->record(1, 0.5f);
    rig.step();
    EXPECT_EQ(rig.passes->sampleCounts.back(), 32002u);
}

TEST(AudioStreamTranscriber, withTheVoiceTestSilentAudioIsSkippedAndStaysNew)
{
    Rig rig({ 2, 0.3f, 4, true });
    // 15 buffers of 1600 make 24000 samples, more than a second, so only the voice test can hold
    // the pass back. Their level of 0.1 is below the threshold of 0.3.
    for (int i = 0; i < 15; ++i)
        rig.audio->record(1600, 0.1f);
    rig.step();
    EXPECT_TRUE(rig.passes->sampleCounts.empty());
    EXPECT_EQ(rig.transcriber->state().lastBufferSize, 0);
    EXPECT_EQ(rig.transcriber->state().currentText, "Waiting for speech...");

    // Of 26 levels the test examines all but the newest 10, so the loud ones must reach back that far.
    for (int i = 0; i < 11; ++i)
        rig.audio->record(1600, 0.9f);
    // Without the newest 10, 16 of the 26 levels are examined: the 15 quiet ones and the first
    // loud one. With ten loud buffers instead of eleven, only quiet levels would be seen. The pass
    // gets all 26 * 1600 = 41600 samples, the quiet ones too.
    rig.step();
    EXPECT_EQ(rig.passes->sampleCounts, std::vector<std::size_t> { 41600 });
}

TEST(AudioStreamTranscriber, allButTheNewestSegmentsAreConfirmedOnceAndOnlyWhenTheyEndLater)
{
    // The ends are chosen for the comparison with the last confirmed end: y ends at 2 although it
    // follows x, which ends at 5.
    const auto a = segmentEnding(1, "a");
    const auto b = segmentEnding(2, "b");
    const auto c = segmentEnding(3, "c");
    const auto d = segmentEnding(4, "d");
    const auto x = segmentEnding(5, "x");
    const auto y = segmentEnding(2, "y");
    // In the third case the first pass confirms x and y and takes y's end, 2. The second offers x,
    // whose end 5 is later, so the end moves to 5, but x is already in the list and isn't added
    // again. In the fourth case the second pass offers a, whose end 1 is before 2, so nothing is
    // confirmed.
    const struct {
        const char* name;
        std::vector<std::vector<TranscriptionSegment>> passes;
        std::vector<TranscriptionSegment> confirmed;
        std::vector<TranscriptionSegment> unconfirmed;
        float lastConfirmedEnd;
    } cases[] = {
        { "two segments stay open", { { a, b } }, {}, { a, b }, 0 },
        { "of three the first is confirmed", { { a, b, c } }, { a }, { b, c }, 1 },
        { "a run already confirmed is not added again, but its end is taken", { { x, y, c, d }, { x, c, d } }, { x, y },
            { c, d }, 5 },
        { "an earlier end confirms nothing", { { a, b, c, d }, { a, b, c } }, { a, b }, { b, c }, 2 },
        { "no segments", { {} }, {}, {}, 0 },
    };
    // Each case gets a new rig, as confirmed segments pile up from pass to pass. Inside the loop c
    // is the case, hiding the segment of that name.
    for (const auto& c : cases) {
        Rig rig;
        for (const auto& pass : c.passes) {
            rig.passes->passes.push_back({ pass });
            // Each scripted pass needs its own stretch of more than a second, or the step would
            // skip it and leave it in the script.
            rig.audio->record(16001, 0.5f);
            rig.step();
        }
        const auto& state = rig.transcriber->state();
        EXPECT_EQ(state.confirmedSegments, c.confirmed) << c.name;
        EXPECT_EQ(state.unconfirmedSegments, c.unconfirmed) << c.name;
        EXPECT_EQ(state.lastConfirmedSegmentEndSeconds, c.lastConfirmedEnd) << c.name;
        EXPECT_EQ(state.currentText, "") << c.name;
    }
}

TEST(AudioStreamTranscriber, eachPassDecodesFromTheLastConfirmedEndAndReportsEveryAssignment)
{
    Rig rig;
    rig.passes->passes.push_back({ { segmentEnding(1), segmentEnding(2), segmentEnding(3) } });
    rig.audio->record(16001, 0.5f);
    rig.step();
    // lastBufferSize, currentText, unconfirmedText, lastConfirmedSegmentEndSeconds, confirmedSegments,
    // unconfirmedSegments: one report each, in that order.
    ASSERT_EQ(rig.changes.size(), 6u);
    EXPECT_EQ(rig.changes[0].second.lastBufferSize, 16001);
    // Each change holds the state before and after a single assignment, so the fourth one shows
    // the end going from 0 to 1.
    EXPECT_EQ(rig.changes[3].first.lastConfirmedSegmentEndSeconds, 0);
    EXPECT_EQ(rig.changes[3].second.lastConfirmedSegmentEndSeconds, 1);
    EXPECT_EQ(rig.changes[5].second.unconfirmedSegments.size(), 2u);

    rig.audio->record(16001, 0.5f);
    rig.step();
    // Of the three segments only the first, ending at 1, was confirmed. The second pass therefore
    // starts at 1.0 and decodes the two open segments again.
    EXPECT_EQ(rig.passes->clips, (std::vector<std::vector<float>> { { 0.0f }, { 1.0f } }));
}

TEST(AudioStreamTranscriber, progressTextsAreFollowedAndAShorterOneStartsANewWindow)
{
    const auto progress = [](std::string text, double fallbacks) {
        TranscriptionProgress report;
        report.text = std::move(text);
        report.timings.totalDecodingFallbacks = fallbacks;
        return report;
    };
    Tavrin::Testing::LogCapture log;
    Rig rig;
    auto& t = *rig.transcriber;
    t.handleDecodingProgress(progress("hello there", 0));
    // A longer text is taken as the same window growing, so nothing is moved to the unconfirmed
    // texts.
    t.handleDecodingProgress(progress("hello there again", 0));
    EXPECT_TRUE(t.state().unconfirmedText.empty());
    // "next" is shorter than the text before it while the fallback count is still 0, so a new
    // window has begun and the previous text is kept as unconfirmed.
    t.handleDecodingProgress(progress("next", 0));
    EXPECT_EQ(t.state().unconfirmedText, std::vector<std::string> { "hello there again" });
    // "re" is shorter again, but the fallback count rose from 0 to 1: the same window is being
    // decoded anew, so "next" is replaced without being kept.
    t.handleDecodingProgress(progress("re", 1));
    EXPECT_EQ(t.state().unconfirmedText.size(), 1u);
    EXPECT_EQ(t.state().currentText, "re");
    EXPECT_EQ(t.state().currentFallbacks, 1);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Fallback occured: 1"), messages.end());

    // "Waiting for speech..." only replaces an empty text.
    rig.audio->record(100, 0.5f);
    // 100 samples are too few for a pass, so this step takes the waiting branch, which would
    // overwrite the text if it were empty.
    rig.step();
    EXPECT_EQ(t.state().currentText, "re");
}

TEST(AudioStreamTranscriber, theEarlyStopVerdictLooksAtTheNewestTokensAndTheAverageLogProbability)
{
    DecodingOptions options;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    // 40 tokens are more than the window of 32, so the compression ratio is measured at all. Equal
    // tokens compress far better than the distinct ones built below.
    std::vector<std::int64_t> repetitive(40, 7);
    std::vector<std::int64_t> varied;
    for (int i = 0; i < 40; ++i)
        varied.push_back(i * 37 + 1);
    const auto report = [](std::vector<std::int64_t> tokens, std::optional<float> logprob) {
        TranscriptionProgress progress;
        progress.tokens = std::move(tokens);
        progress.avgLogprob = logprob;
        return progress;
    };
    // The verdict false asks decoding to stop and no value leaves it running. Both limits are
    // strict: 32 tokens don't exceed a window of 32, and an average of exactly -1.0 isn't below
    // the threshold.
    const struct {
        const char* name;
        TranscriptionProgress progress;
        std::int64_t window;
        std::optional<bool> expected;
    } cases[] = {
        { "repeating tokens compress too well", report(repetitive, std::nullopt), 32, false },
        { "no more tokens than the window: not measured", report(std::vector<std::int64_t>(32, 7), std::nullopt), 32,
            std::nullopt },
        { "varied tokens", report(varied, -0.5f), 32, std::nullopt },
        { "below the log-probability threshold", report(varied, -1.5f), 32, false },
        { "at the threshold", report(varied, -1.0f), 32, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioStreamTranscriber::shouldStopDecoding(c.progress, options, c.window), c.expected) << c.name;

    options.compressionRatioThreshold.reset();
    // Leaving the compression threshold unset doesn't turn the check off: the varied tokens, which
    // gave no verdict at 2.4, now give false.
    EXPECT_EQ(AudioStreamTranscriber::shouldStopDecoding(report(varied, std::nullopt), options, 32), false);
}

TEST(AudioStreamTranscriber, theLiveLoopRunsPassesUntilStoppedAndOutlivesAFailedPass)
{
    Tavrin::Testing::LogCapture log;
    Rig rig;
    // The first pass throws and the second returns three segments, so the test can see the loop
    // carry on after the failure.
    rig.passes->passes.push_back({ {}, true });
    rig.passes->passes.push_back({ { segmentEnding(1), segmentEnding(2), segmentEnding(3) } });
    bool ended = false;
    auto body = [](std::shared_ptr<AudioStreamTranscriber> t, bool& done) -> Platform::Async::Task<void> {
        auto streaming = t->startStreaming();
        co_await streaming;
        done = true;
    };
    Platform::Async::startTask(rig.loop, body(rig.transcriber, ended));
    rig.pump(1);
    EXPECT_TRUE(rig.transcriber->state().isRecording);
    EXPECT_EQ(rig.audio->captures, 1);

    // A second start while running changes nothing.
    bool secondEnded = false;
    // The second call comes back at once without starting another capture, while the first one is
    // still running its loop.
    Platform::Async::startTask(rig.loop, body(rig.transcriber, secondEnded));
    rig.pump(1);
    EXPECT_TRUE(secondEnded);
    EXPECT_EQ(rig.audio->captures, 1);

    // Buffers bring their levels into the state.
    rig.audio->record(16001, 0.7f);
    // Three rounds give the loop 300 ms of virtual time to notice the new audio, run the pass and
    // log its failure.
    rig.pump(3);
    EXPECT_EQ(rig.transcriber->state().bufferEnergy, std::vector<float> { 0.7f });
    // Still one pass after three rounds, so the failed audio isn't tried again by itself; another
    // second of audio has to arrive first.
    EXPECT_EQ(rig.passes->sampleCounts.size(), 1u); // the failed pass
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Error: Decoding failed"), messages.end());

    rig.audio->record(16001, 0.7f);
    rig.pump(3);
    EXPECT_EQ(rig.passes->sampleCounts.size(), 2u);
    // Two of the three segments stay open, as in a run without a failure before it.
    EXPECT_EQ(rig.transcriber->state().confirmedSegments.size(), 1u);
    EXPECT_FALSE(ended);

    // The loop runs as a task of its own, so it needs more rounds after this call to reach its end
    // and set the flag.
    rig.transcriber->stopStreaming();
    rig.pump(2);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(rig.transcriber->state().isRecording);
    EXPECT_EQ(rig.audio->stops, 1);
}

TEST(AudioStreamTranscriber, aRefusedMicrophoneOrAFailedCaptureLeavesNothingRecording)
{
    {
        Tavrin::Testing::LogCapture log;
        Rig rig;
        rig.audio->permission = false;
        bool ended = false;
        auto body = [](std::shared_ptr<AudioStreamTranscriber> t, bool& done) -> Platform::Async::Task<void> {
            auto streaming = t->startStreaming();
            co_await streaming;
            done = true;
        };
        Platform::Async::startTask(rig.loop, body(rig.transcriber, ended));
        rig.pump(1);
        EXPECT_TRUE(ended);
        // A refusal is not an error to the caller: the start ends normally, logs a message and
        // never touches the state, so no observer sees a recording begin.
        EXPECT_TRUE(rig.changes.empty());
        EXPECT_EQ(rig.audio->captures, 0);
        const auto messages = log.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Microphone access was not granted."), messages.end());
    }
    {
        Rig rig;
        rig.audio->captureFailure
            = std::make_exception_ptr(Ventriq::WhisperError::audioProcessingFailed("Failed to create audio converter"));
        std::exception_ptr failure;
        auto body
            = [](std::shared_ptr<AudioStreamTranscriber> t, std::exception_ptr& out) -> Platform::Async::Task<void> {
            // settled turns the exception of the awaited task into a value, so the coroutine can
            // hand it out for the checks below instead of ending with it.
            auto streaming = Platform::Async::settled(t->startStreaming());
            auto outcome = co_await streaming;
            out = outcome.error();
        };
        Platform::Async::startTask(rig.loop, body(rig.transcriber, failure));
        rig.pump(1);
        ASSERT_NE(failure, nullptr);
        EXPECT_THROW(std::rethrow_exception(failure), Ventriq::WhisperError);
        EXPECT_FALSE(rig.transcriber->state().isRecording);
        // The state is set to recording before capture starts and set back when capture throws,
        // which makes two changes. An observer therefore briefly sees a recording that never came
        // about.
        ASSERT_EQ(rig.changes.size(), 2u);
        EXPECT_TRUE(rig.changes[0].second.isRecording);
    }
}
