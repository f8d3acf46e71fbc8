// DiarizationErrorRateTest.cpp - hand-scored cases of the frame-level error rate, its speaker mapping,
// and outside segments that must neither crash nor distort the score.
#include "SpeechVAD/Diarization/DiarizationErrorRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using AudioCommon::DiarizedSegment;
using namespace SpeechVAD;
using Segments = std::vector<DiarizedSegment>;

void expectResult(const DERResult& actual, const DERResult& expected)
{
    EXPECT_NEAR(actual.totalSpeech, expected.totalSpeech, 1e-3);
    EXPECT_NEAR(actual.falseAlarm, expected.falseAlarm, 1e-3);
    EXPECT_NEAR(actual.missedSpeech, expected.missedSpeech, 1e-3);
    EXPECT_NEAR(actual.confusion, expected.confusion, 1e-3);
}

TEST(DiarizationErrorRate, ScoresHandComputedCasesFrameByFrame)
{
    struct Case {
        const char* name;
        Segments reference, hypothesis;
        DERResult expected;
    };
    const Case cases[] {
        { "identical", { { 0, 10, 0 }, { 8, 12, 1 } }, { { 0, 10, 0 }, { 8, 12, 1 } }, { 14, 0, 0, 0 } },
        { "other ids", { { 0, 10, 0 } }, { { 0, 10, 1 } }, { 10, 0, 0, 10 } },
        { "overlap half found", { { 0, 10, 0 }, { 5, 10, 1 } }, { { 0, 10, 0 } }, { 15, 0, 5, 0 } },
        { "overlap confused", { { 0, 10, 0 }, { 5, 10, 1 } }, { { 0, 10, 0 }, { 5, 10, 2 } }, { 15, 0, 0, 5 } },
        { "miss and false alarm", { { 0, 10, 0 } }, { { 5, 15, 0 } }, { 10, 5, 5, 0 } },
        { "two hypotheses on one speaker", { { 0, 10, 0 } }, { { 0, 10, 0 }, { 0, 10, 1 } }, { 10, 10, 0, 0 } },
        { "empty reference", {}, { { 1, 3, 0 }, { 2, 2.5f, 1 } }, { 0, 2.5f, 0, 0 } },
        { "both empty", {}, {}, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DERResult result = computeDER(c.reference, c.hypothesis, 0, 0.01f);
        expectResult(result, c.expected);
        if (c.expected.totalSpeech == 0) {
            EXPECT_EQ(result.der(), 0.0f);
        }
    }
    EXPECT_NEAR(computeDER(Segments { { 0, 10, 0 } }, Segments { { 5, 15, 0 } }, 0, 0.01f).derPercent(), 100.0f, 1e-3);
}

TEST(DiarizationErrorRate, CollarLeavesTwentyFiveFramesBeforeAndTwentyFourAfterEachReferenceBoundary)
{
    // Boundaries at frames 100 and 200: frames 75 … 124 and 175 … 224 are not scored.
    const Segments reference { { 1.0f, 2.0f, 0 } };
    const Segments hypothesis { { 0.705f, 0.805f, 0 }, { 2.205f, 2.305f, 0 } };
    // Scored: speech 125 … 174 (missed), false alarm 70 … 74 and 225 … 229.
    expectResult(computeDER(reference, hypothesis, 0.25f, 0.01f), { 0.5f, 0.1f, 0.5f, 0 });
    expectResult(computeDER(reference, hypothesis, 0, 0.01f), { 1.0f, 0.2f, 1.0f, 0 });
}

TEST(DiarizationErrorRate, OptimalMappingRenamesHypothesisSpeakersToTheirBestReferenceSpeakers)
{
    const Segments reference { { 0, 10, 0 }, { 10, 20, 1 }, { 15, 20, 2 } };
    const Segments renamed { { 0, 10, 7 }, { 10, 20, 3 }, { 15, 20, 5 } };
    EXPECT_GT(computeDER(reference, renamed, 0, 0.01f).confusion, 0);
    expectResult(computeDERWithOptimalMapping(reference, renamed, 0, 0.01f), { 25, 0, 0, 0 });
    // Empty sides fall back to plain scoring.
    expectResult(computeDERWithOptimalMapping({}, renamed, 0, 0.01f), { 0, 25, 0, 0 });
    expectResult(computeDERWithOptimalMapping(reference, {}, 0, 0.01f), { 25, 0, 25, 0 });
}

TEST(DiarizationErrorRate, OptimalMappingReachesEveryReferenceSpeakerWhenTheHypothesisHasFewer)
{
    // One hypothesis speaker on the last reference speaker's turn: two thirds are missed, not all.
    const Segments reference { { 0, 10, 0 }, { 10, 20, 1 }, { 20, 30, 2 } };
    const DERResult result = computeDERWithOptimalMapping(reference, Segments { { 20, 30, 4 } }, 0, 0.01f);
    expectResult(result, { 30, 0, 20, 0 });
    EXPECT_NEAR(result.der(), 0.667f, 1e-3);
}

TEST(DiarizationErrorRate, UnpairedHypothesisSpeakersNeverTakeAnIdPresentInTheReference)
{
    // Hypothesis 0 pairs with reference 1001; hypothesis 1 is left over and must not become 1001 too.
    const Segments reference { { 0, 20, 1001 } };
    const Segments hypothesis { { 0, 10, 0 }, { 10, 20, 1 } };
    expectResult(computeDERWithOptimalMapping(reference, hypothesis, 0, 0.01f), { 20, 0, 0, 10 });
}

TEST(DiarizationErrorRate, MoreThanEightHypothesisSpeakersArePairedGreedily)
{
    Segments hypothesis;
    for (int i = 0; i < 9; ++i)
        hypothesis.push_back({ 10.0f * i, 10.0f * (i + 1), 20 + i });
    const Segments reference { { 0, 90, 0 }, { 0, 10, 1 } };
    // Hypothesis 20 pairs with reference 0 (first of the largest overlaps), 21 with reference 1 without
    // overlap, the rest with nobody: 10 s of speaker 1 missed, 80 s of speaker 0 confused.
    expectResult(computeDERWithOptimalMapping(reference, hypothesis, 0, 0.01f), { 100, 0, 10, 80 });
}

TEST(DiarizationErrorRate, IgnoresUnusableSegmentsAndResolutions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Segments reference { { 0, 10, 0 }, { nan, 5, 1 }, { 2, inf, 1 }, { -3, 4, 1 }, { 8, 6, 1 } };
    const Segments hypothesis { { 0, 10, 0 }, { 3, nan, 2 }, { 9, 2, 2 } };
    for (const auto score : { computeDER, computeDERWithOptimalMapping }) {
        expectResult(score(reference, hypothesis, 0, 0.01f), { 10, 0, 0, 0 });
        for (const float resolution : { 0.0f, -0.01f, nan, inf })
            expectResult(score(reference, hypothesis, 0.25f, resolution), { 0, 0, 0, 0 });
    }
    // A far end time (10^11 frames) scores without a frame table of its length.
    const DERResult far = computeDER(reference, Segments { { 0, 10, 0 }, { 5e8f, 1e9f, 0 } }, 0, 0.01f);
    EXPECT_NEAR(far.totalSpeech, 10, 1e-3);
    EXPECT_EQ(far.missedSpeech, 0);
    EXPECT_NEAR(far.falseAlarm, 5e8f, 1e3f);
}

} // namespace
