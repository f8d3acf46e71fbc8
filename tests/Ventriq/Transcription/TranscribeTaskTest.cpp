// TranscribeTaskTest.cpp - the clip and window loop of a transcription with fake stages: windows and
// seeks, clips, short audio, counters, temperature fallback, language detection and failures.
#include "Ventriq/Transcription/TranscribeTask.h"

#include "Platform/Async/CancellationError.h"
#include "Ventriq/Fakes/FakeSegmentSeeker.h"
#include "Ventriq/Fakes/FakeStages.h"
#include "Ventriq/Fakes/FakeTextDecoder.h"
#include "Ventriq/Fakes/FakeWhisperTokenizer.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

namespace {

using Ventriq::DecodingOptions;
using Ventriq::DecodingResult;
using Ventriq::Fakes::FakeSegmentSeeker;
using Ventriq::Fakes::FakeTextDecoder;

// Runs a real `TranscribeTask` over fake stages and checks how it splits audio into windows,
// retries, counts, reports and stops. Each test builds its own rig, scripts the fakes before
// calling `run`, and afterwards compares what the fakes recorded with the result. A window passes
// through the mel stage, the encoder and the decoder to the seeker, whose answer holds the
// position from which the task goes on. Positions and sizes are in samples at 16000 a second, so a
// full window of 30 seconds is 480000.
struct TaskRig {
    // The member initialisers have already run when this body starts, so every stage exists when
    // the task is made. Task and rig share the same fakes, which is why a test can still script
    // them after construction.
    TaskRig()
    {
        decoder->setTokenizer(tokenizer);
        task = std::make_shared<Ventriq::TranscribeTask>(
            Ventriq::TranscriptionTimings {}, nullptr, nullptr, encoder, mel, seeker, decoder, tokenizer);
    }

    // Reduces the seeker's record to pairs of start and size, in the order the windows were
    // handled, so that a test can compare them with a literal list.
    std::vector<std::pair<std::int64_t, std::int64_t>> windows() const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        for (const auto& window : seeker->windows())
            seen.emplace_back(window.seek, window.segmentSize);
        return seen;
    }

    std::shared_ptr<Ventriq::Fakes::FakeWhisperTokenizer> tokenizer
        = std::make_shared<Ventriq::Fakes::FakeWhisperTokenizer>();
    std::shared_ptr<Ventriq::Fakes::FakeFeatureExtractor> mel
        = std::make_shared<Ventriq::Fakes::FakeFeatureExtractor>();
    std::shared_ptr<Ventriq::Fakes::FakeAudioEncoder> encoder = std::make_shared<Ventriq::Fakes::FakeAudioEncoder>();
    std::shared_ptr<FakeSegmentSeeker> seeker = std::make_shared<FakeSegmentSeeker>();
    std::shared_ptr<FakeTextDecoder> decoder = std::make_shared<FakeTextDecoder>();
    std::shared_ptr<Ventriq::TranscribeTask> task;
};

// The cast drops any part of a sample: 0.5 seconds gives 8000 samples and 30.5 gives 488000. The
// constant 0.1 keeps the signal from being all zeros.
std::vector<float> secondsOfAudio(double seconds)
{
    return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.1f);
}

TEST(TranscribeTask, cutsSixtyFiveSecondsIntoThreeWindowsAndCountsEveryStage)
{
    TaskRig rig;
    std::vector<std::size_t> discovered;
    rig.task->setSegmentDiscoveryCallback([&discovered](const std::vector<Ventriq::TranscriptionSegment>& segments) {
        discovered.push_back(segments.size());
    });

    const auto result = rig.task->run(secondsOfAudio(65), std::nullopt);

    // 65 seconds are 1040000 samples: two full windows reach 960000, and the third holds the
    // remaining 80000.
    EXPECT_EQ(rig.windows(),
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 480000 }, { 480000, 480000 }, { 960000, 80000 } }));
    const auto timings = result->timings();
    EXPECT_EQ(timings.totalEncodingRuns, 3);
    EXPECT_EQ(timings.totalLogmelRuns, 3);
    EXPECT_EQ(timings.totalAudioProcessingRuns, 3);
    EXPECT_EQ(timings.totalDecodingWindows, 3);
    // The three windows take three decoder loops each, and the total adds them up.
    EXPECT_EQ(timings.totalDecodingLoops, 9);
    EXPECT_EQ(timings.totalDecodingFallbacks, 0);
    EXPECT_DOUBLE_EQ(timings.inputAudioSeconds, 65.0);
    EXPECT_EQ(rig.encoder->calls, 3);
    EXPECT_EQ(result->segments().size(), 3u);
    // Segment ids run on across windows instead of starting again at 0 in each.
    EXPECT_EQ(result->segments()[2].id, 2);
    EXPECT_EQ(result->text(), "w1w1w1");
    EXPECT_EQ(result->language(), "en");
    // The callback gets only the segments of the window just finished; a growing list would give
    // 1, 2, 3.
    EXPECT_EQ(discovered, (std::vector<std::size_t> { 1, 1, 1 }));
    // Progress is counted in samples, and a finished run ends with completed equal to total.
    EXPECT_EQ(rig.task->progress()->completedUnitCount(), 1040000);
    EXPECT_EQ(rig.task->progress()->totalUnitCount(), 1040000);
}

TEST(TranscribeTask, decodesOnlyTheClipsTheOptionsName)
{
    TaskRig rig;
    const auto result = rig.task->run(secondsOfAudio(65), DecodingOptions({ .clipTimestamps = { 1.0f, 3.0f } }));

    // The clip from second 1 to second 3 starts at sample 16000 and is 32000 long, so it fits in
    // one short window.
    EXPECT_EQ(rig.windows(), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 16000, 32000 } }));
    // The 65 seconds less the one before the clip starts; the audio after the clip's end is not
    // taken off.
    EXPECT_DOUBLE_EQ(result->timings().inputAudioSeconds, 64.0);
    EXPECT_EQ(rig.task->progress()->totalUnitCount(), 32000);
}

// Regression: audio that no window has seen yet is decoded even when shorter than the end margin (a
// short "Yes." or the last half second after a full window); a tail a window already covered is not.
TEST(TranscribeTask, decodesShortAudioAndUnseenTailsButNotTailsAlreadyCovered)
{
    struct Case {
        const char* name;
        double seconds;
        // Samples taken off the position the seeker answers for the first window; 0 keeps its
        // default answer.
        std::int64_t seekerStepBack;
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    };
    // 30.5 seconds are 488000 samples. With no step back, the 8000 after the first window are new
    // and get a window. A step back of 4000 moves the position to 476000, inside the first window,
    // with 12000 left, and no second window is expected. At 32 seconds the same step leaves 512000
    // - 476000 = 36000, which is decoded.
    const std::vector<Case> cases {
        { "half a second", 0.5, 0, { { 0, 8000 } } },
        { "one second", 1.0, 0, { { 0, 16000 } } },
        { "a tail after a full window", 30.5, 0, { { 0, 480000 }, { 480000, 8000 } } },
        { "a tail the window covered", 30.5, 4000, { { 0, 480000 } } },
        { "a long tail", 32.0, 4000, { { 0, 480000 }, { 476000, 36000 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskRig rig;
        rig.seeker->script = [&c](const DecodingResult&, const FakeSegmentSeeker::Window& window,
                                 const Ventriq::SegmentSeeking::SeekAndSegments& byDefault) {
            auto answer = byDefault;
            // Only the first window steps back. If the last one did too, it would leave 4000
            // samples open again at the end of the audio.
            if (window.seek == 0)
                answer.first -= c.seekerStepBack;
            return answer;
        };
        const auto result = rig.task->run(secondsOfAudio(c.seconds), std::nullopt);
        EXPECT_EQ(rig.windows(), c.windows);
        EXPECT_FALSE(result->text().empty());
    }
}

TEST(TranscribeTask, retriesAWindowThroughTheSixHalfPrecisionTemperatures)
{
    TaskRig rig;
    rig.decoder->decodeScript
        = [&rig](std::size_t, const FakeTextDecoder::Attempt& attempt, Ventriq::DecodingInputsType& inputs) {
              DecodingResult result;
              // The middle token encodes the temperature as a step from 0 to 5. Adding 0.5 rounds
              // to the nearest step: 0.19995 * 5 is 0.99976, which would otherwise be cut to 0
              // instead of 1.
              result.tokens = { 11, static_cast<std::int64_t>(attempt.temperature * 5 + 0.5f), 10 };
              result.temperature = attempt.temperature;
              // Every attempt asks for a fallback, the last included, so the retries end only when
              // the temperatures run out.
              result.fallback = Ventriq::DecodingFallback { true, "logProbThreshold" };
              result.timings = Ventriq::TranscriptionTimings {};
              // Look advanced, so that a missing reset would show in the next attempt.
              inputs.cacheLength()->setFloatValue(0, 7);
              (void)rig;
              return result;
          };

    const auto result = rig.task->run(secondsOfAudio(10), std::nullopt);

    std::vector<float> temperatures;
    for (const auto& attempt : rig.decoder->attempts()) {
        temperatures.push_back(attempt.temperature);
        // The length is the one recorded for the attempt, and must be 0 although the previous
        // attempt left it at 7.
        EXPECT_EQ(attempt.cacheLength, 0);
    }
    // The values follow from half-precision rounding: 0.2 is stored as 0.199951171875, three times
    // that is 0.599853515625 and rounds to 0.599609375, and five times rounds to 1.0. Floats hold
    // these numbers exactly, so comparing for equality works.
    EXPECT_EQ(temperatures,
        (std::vector<float> { 0.0f, 0.199951171875f, 0.39990234375f, 0.599609375f, 0.7998046875f, 1.0f }));
    // Six attempts make five fallbacks, as the first attempt is not one.
    EXPECT_EQ(result->timings().totalDecodingFallbacks, 5);
    // The window keeps the last attempt's tokens.
    EXPECT_EQ(result->text(), "w5");
}

// Regression: every window starts from reset decoder inputs, also after a window the seeker judged
// silent (stale cache columns would otherwise leak into the next window).
TEST(TranscribeTask, everyWindowStartsFromResetInputsEvenAfterASilentWindow)
{
    TaskRig rig;
    rig.decoder->decodeScript
        = [&rig](std::size_t, const FakeTextDecoder::Attempt&, Ventriq::DecodingInputsType& inputs) {
              // Leaves a length other than 0 behind, so a window that began without a reset would
              // record 5.
              inputs.cacheLength()->setFloatValue(0, 5);
              DecodingResult result;
              result.tokens = { 11, 1, 10 };
              result.language = "en";
              (void)rig;
              return result;
          };
    rig.seeker->script = [](const DecodingResult&, const FakeSegmentSeeker::Window& window,
                             const Ventriq::SegmentSeeking::SeekAndSegments& byDefault) {
        // An answer without segments marks the first window as silent, while the default position
        // still moves the task on to the next.
        if (window.seek == 0)
            return Ventriq::SegmentSeeking::SeekAndSegments { byDefault.first, std::nullopt };
        return byDefault;
    };

    const auto result = rig.task->run(secondsOfAudio(65), std::nullopt);

    const auto attempts = rig.decoder->attempts();
    // The silent window was decoded as well, so there are three attempts; the loop below needs
    // them all to be present.
    ASSERT_EQ(attempts.size(), 3u);
    for (const auto& attempt : attempts)
        EXPECT_EQ(attempt.cacheLength, 0);
    EXPECT_EQ(result->segments().size(), 2u);
    // The silent window adds neither a segment nor a decoding window to the counts.
    EXPECT_EQ(result->timings().totalDecodingWindows, 2);
}

TEST(TranscribeTask, detectsTheLanguageBeforeEachAttemptOfAMultilingualModel)
{
    struct Case {
        const char* name;
        bool detectionFails;
        std::string language;
    };
    for (const Case& c : { Case { "detected", false, "de" }, Case { "failed", true, "en" } }) {
        SCOPED_TRACE(c.name);
        TaskRig rig;
        rig.decoder->setIsModelMultilingual(true);
        // Only the failing case replaces the fake's own detection, which answers "de".
        if (c.detectionFails)
            rig.decoder->detectScript = [](std::size_t) -> DecodingResult {
                throw Ventriq::WhisperError::decodingLogitsFailed("Unable to decode logits from the model output");
            };

        const auto result = rig.task->run(secondsOfAudio(40), DecodingOptions({ .detectLanguage = true }));

        // 40 seconds make two windows with one attempt each, and detection runs again for the
        // second.
        EXPECT_EQ(rig.decoder->detections(), 2u);
        const auto attempts = rig.decoder->attempts();
        ASSERT_EQ(attempts.size(), 2u);
        // After a failed detection the attempt's language stays unset, although the prompt and the
        // final result use English.
        EXPECT_EQ(attempts[0].language, c.detectionFails ? std::nullopt : std::optional<std::string>("de"));
        // The prompt is primed with the detected language (English when detection failed).
        EXPECT_EQ(attempts[0].prompt, (std::vector<std::int64_t> { 11, c.detectionFails ? 12 : 13, 16, 20 }));
        EXPECT_EQ(result->language(), c.language);
    }
}

// A window that decodes to nothing but a pair of "<|0.00|>" timestamps gives the seeker no advance:
// the task moves on by the window instead of failing the whole dictation or looping on it.
TEST(TranscribeTask, aSeekerThatDoesNotMoveMovesOnByTheWindow)
{
    TaskRig rig;
    rig.seeker->script = [](const DecodingResult&, const FakeSegmentSeeker::Window& window,
                             const Ventriq::SegmentSeeking::SeekAndSegments& byDefault) {
        // Answers the window's own start as the next position, together with the usual segments.
        return Ventriq::SegmentSeeking::SeekAndSegments { window.seek, byDefault.second };
    };
    const auto result = rig.task->run(secondsOfAudio(40), std::nullopt);
    EXPECT_EQ(
        rig.windows(), (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 480000 }, { 480000, 160000 } }));
    // The segments of a window that did not advance are kept.
    EXPECT_EQ(result->segments().size(), 2u);
}

TEST(TranscribeTask, stageFailuresAndCancellationEndTheRun)
{
    {
        TaskRig rig;
        rig.mel->answersNothing = true;
        // The inner catch checks the exact error and rethrows it, so that `EXPECT_THROW` still
        // sees the type. If nothing is thrown, the catch is skipped and `EXPECT_THROW` reports the
        // failure.
        EXPECT_THROW(
            try { rig.task->run(secondsOfAudio(5), std::nullopt); } catch (const Ventriq::WhisperError& error) {
                EXPECT_EQ(error, Ventriq::WhisperError::transcriptionFailed("Mel output is nil"));
                throw;
            },
            Ventriq::WhisperError);
    }
    {
        TaskRig rig;
        rig.encoder->answersNothing = true;
        EXPECT_THROW(
            try { rig.task->run(secondsOfAudio(5), std::nullopt); } catch (const Ventriq::WhisperError& error) {
                EXPECT_EQ(error, Ventriq::WhisperError::transcriptionFailed("Encoder output is nil"));
                throw;
            },
            Ventriq::WhisperError);
    }
    {
        TaskRig rig;
        std::stop_source source;
        rig.seeker->script = [&source](const DecodingResult&, const FakeSegmentSeeker::Window&,
                                 const Ventriq::SegmentSeeking::SeekAndSegments& byDefault) {
            // The stop is requested at the end of the first of three windows, so the task has to
            // notice it before starting the second.
            source.request_stop();
            return byDefault;
        };
        EXPECT_THROW(rig.task->run(secondsOfAudio(65), std::nullopt, {}, source.get_token()),
            Platform::Async::CancellationError);
        EXPECT_EQ(rig.seeker->windows().size(), 1u);
        // A single mel call shows that no work on the second window had begun.
        EXPECT_EQ(rig.mel->calls, 1);
    }
}

TEST(TranscribeTask, theWindowCallbackNumbersWindowsAndPassesTheAnswerOn)
{
    TaskRig rig;
    std::vector<std::int64_t> windowIds;
    auto callback = [&windowIds](const Ventriq::TranscriptionProgress& progress) {
        windowIds.push_back(progress.windowId);
        return std::optional<bool>(true);
    };
    rig.task->run(secondsOfAudio(65), std::nullopt, callback);
    // Three ids mean one callback per window here, numbered from 0 in the order of decoding.
    EXPECT_EQ(windowIds, (std::vector<std::int64_t> { 0, 1, 2 }));
}

} // namespace
