/*
 * Tests the steps of VADPipeline separately, on hand-made numbers and without a model. Audio is
 * divided into overlapping windows, per-frame probabilities of those windows are averaged into one
 * track, and a track is turned into speech segments that are filtered by length and merged across
 * short gaps. The segment tests use frames of 0.032 s, while the window tests choose their own
 * timings to keep the arithmetic easy to follow.
 */
#include "SpeechVAD/VAD/VADPipeline.h"

#include "AudioCommon/Protocols/AudioModelError.h"

#include <gtest/gtest.h>

#include <limits>

using namespace SpeechVAD;
using AudioCommon::SpeechSegment;

namespace {

// Onset 0.5, offset 0.35, minimum speech 0.25 s, minimum silence 0.1 s, frames of 0.032 s.
VADPipeline sileroFrames() { return VADPipeline { VADConfig::sileroDefault, 16000, 1 }; }

std::vector<float> repeated(float probability, int count) { return std::vector<float>(count, probability); }

std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void expectSegments(
    const std::vector<SpeechSegment>& actual, const std::vector<std::pair<float, float>>& expected, const char* what)
{
    // Must be fatal, since the loop indexes both lists by the expected size. It leaves only this
    // helper, so the caller still goes on to its next case.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].startTime, expected[i].first, 1e-6) << what << " segment " << i;
        EXPECT_NEAR(actual[i].endTime, expected[i].second, 1e-6) << what << " segment " << i;
    }
}

} // namespace

TEST(VADPipeline, binarizeOpensAtOnsetClosesBelowOffsetAndDropsShortSegments)
{
    struct Case {
        const char* what;
        std::vector<float> probabilities;
        std::vector<std::pair<float, float>> segments;
    };
    // Times are frame numbers times 0.032: a closing frame at index 10 ends the segment at 0.32.
    // The results are already filtered and merged. Seven frames, 0.224 s, fall short of the 0.25 s
    // minimum, and two nine-frame runs with one low frame between them, a gap of 0.032 s, come out
    // as a single segment up to 19 * 0.032 = 0.608.
    const Case cases[] = {
        { "no probabilities", {}, {} },
        { "ten frames above onset, then below offset", concat({ repeated(0.9f, 10), repeated(0.1f, 5) }),
            { { 0.0f, 0.32f } } },
        { "exactly onset opens, exactly offset keeps open", concat({ { 0.5f }, repeated(0.35f, 9), { 0.34f } }),
            { { 0.0f, 0.32f } } },
        { "open until the end", concat({ repeated(0.1f, 2), repeated(0.8f, 12) }), { { 0.064f, 0.448f } } },
        { "the closing frame does not reopen", concat({ repeated(0.9f, 9), { 0.2f }, repeated(0.9f, 9), { 0.2f } }),
            { { 0.0f, 0.608f } } },
        { "shorter than the minimum speech", concat({ repeated(0.9f, 7), repeated(0.1f, 3) }), {} },
    };
    for (const Case& testCase : cases)
        expectSegments(sileroFrames().binarize(testCase.probabilities), testCase.segments, testCase.what);
}

TEST(VADPipeline, postProcessFiltersBeforeItMerges)
{
    struct Case {
        const char* what;
        std::vector<SpeechSegment> segments;
        std::vector<std::pair<float, float>> merged;
    };
    // The order shows in the results. Merging first would join the two 0.2 s segments into one of
    // 0.45 s, long enough to keep. In the last case it would chain all three into 0 to 0.8,
    // whereas dropping the 0.05 s piece first leaves a gap of 0.15 s, too wide to merge.
    const Case cases[] = {
        { "two short segments close together are both dropped", { { 0.0f, 0.2f }, { 0.25f, 0.45f } }, {} },
        { "a gap below the minimum silence merges", { { 0.0f, 0.3f }, { 0.35f, 0.65f } }, { { 0.0f, 0.65f } } },
        // 0.6f - 0.5f is just above 0.1f in 32-bit floats (0.4f - 0.3f would fall just below it).
        { "a gap of the minimum silence keeps two", { { 0.2f, 0.5f }, { 0.6f, 0.9f } },
            { { 0.2f, 0.5f }, { 0.6f, 0.9f } } },
        { "a dropped segment does not bridge a gap", { { 0.0f, 0.3f }, { 0.35f, 0.4f }, { 0.45f, 0.8f } },
            { { 0.0f, 0.3f }, { 0.45f, 0.8f } } },
    };
    for (const Case& testCase : cases)
        expectSegments(sileroFrames().postProcess(testCase.segments), testCase.merged, testCase.what);
}

TEST(VADPipeline, slidingWindowsStepThroughTheAudioAndAlignTheLastToItsEnd)
{
    const VADPipeline pipeline { VADConfig::pyannoteDefault, 16000, 589 };
    using Windows = std::vector<VADPipeline::Window>;
    // Windows are 160000 samples long and 16000 apart. A fourth regular one would run from 48000
    // to 208000, past the end, so it is moved back to start at 40000.
    EXPECT_EQ(pipeline.slidingWindows(200000),
        (Windows { { 0, 160000 }, { 16000, 176000 }, { 32000, 192000 }, { 40000, 200000 } }));
    // Audio shorter than a window gets one window cut to its length.
    EXPECT_EQ(pipeline.slidingWindows(100000), (Windows { { 0, 100000 } }));
    // The second window ends exactly with the audio, so no extra aligned window may follow.
    EXPECT_EQ(pipeline.slidingWindows(176000), (Windows { { 0, 160000 }, { 16000, 176000 } }));
    EXPECT_TRUE(pipeline.slidingWindows(0).empty());
    EXPECT_TRUE(pipeline.slidingWindows(-5).empty());
}

TEST(VADPipeline, refusesTimingsThatCannotMakeWindows)
{
    struct Case {
        const char* what;
        VADConfig config;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // These must be refused before any conversion to integers, because an out-of-range float
    // conversion is undefined in C++, and a zero step would never advance. The 1e30 case is
    // separate from infinity because 1e30 * 16000 is still a finite float.
    const Case cases[] = {
        { "a step below one sample", { 0.5f, 0.35f, 0.25f, 0.1f, 10.0f, 0.0f } },
        { "an infinite window", { 0.5f, 0.35f, 0.25f, 0.1f, infinity, 0.1f } },
        { "a window beyond the integer range", { 0.5f, 0.35f, 0.25f, 0.1f, 1e30f, 0.1f } },
    };
    for (const Case& testCase : cases) {
        const VADPipeline pipeline { testCase.config, 16000, 589 };
        try {
            // Far longer than a ten-second window, so the zero step really comes into play.
            pipeline.slidingWindows(10'000'000);
            ADD_FAILURE() << testCase.what << ": accepted";
        } catch (const AudioCommon::AudioModelError& error) {
            EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::invalidConfiguration) << testCase.what;
        }
    }
}

TEST(VADPipeline, aggregateAveragesOverlappingWindowsFramByFrame)
{
    // Windows of 4 frames of 0.25 s at 4 Hz: one sample per frame.
    const VADPipeline pipeline { { 0.5f, 0.35f, 0.25f, 0.1f, 1.0f, 0.5f }, 4, 4 };
    const std::vector<std::vector<float>> probabilities = {
        { 0.2f, 0.4f, 0.6f, 0.8f },
        { 1.0f, 0.0f, 0.5f, 0.5f },
        {},
    };
    // Window starts in samples, which here equal frame numbers. Frame 2 averages 0.6 and 1.0 to
    // 0.8, and frame 3 averages 0.8 and 0.0 to 0.4. Dividing by the number of covering windows
    // must spare frame 6, which has none and stays 0.
    const std::int64_t starts[] = { 0, 2, 3 };
    // Frame 2 and 3 are covered twice, frames 4 and 5 once, frame 6 by no window (the third list is empty).
    EXPECT_EQ(pipeline.aggregate(probabilities, starts, 7),
        (std::vector<float> { 0.2f, 0.4f, 0.8f, 0.4f, 0.5f, 0.5f, 0.0f }));
    EXPECT_TRUE(pipeline.aggregate(probabilities, starts, 0).empty());
    // A frame past the end of the audio is skipped.
    EXPECT_EQ(pipeline.aggregate(probabilities, starts, 3), (std::vector<float> { 0.2f, 0.4f, 0.8f }));
    // One list of probabilities against three starts is refused with an exception.
    EXPECT_THROW(pipeline.aggregate({ { 0.5f } }, starts, 7), AudioCommon::AudioModelError);
}
