// EnergyVADTest.cpp - frame flags by energy, voice ranges, the longest silence and frame positions.
#include "Ventriq/Audio/EnergyVAD.h"

#include "Ventriq/Audio/AudioProcessor.h"

#include <gtest/gtest.h>

using Ventriq::EnergyVAD;

namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Samples of constant amplitude per frame of 1600: `levels[i]` for frame i, the last frame cut to `count`.
std::vector<float> framesOf(const std::vector<float>& levels, std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = levels[i / 1600];
    return samples;
}

} // namespace

TEST(EnergyVAD, framesCoverTheSamplesRoundedUpAndOnlyEnergyAboveTheThresholdIsVoice)
{
    const auto vad = EnergyVAD::makeDefault();
    EXPECT_EQ(vad->voiceActivity(std::vector<float>(3200, 0.5f)).size(), 2u);
    EXPECT_EQ(vad->voiceActivity(std::vector<float>(3201, 0.5f)), (std::vector<bool> { true, true, true }));
    EXPECT_TRUE(vad->voiceActivity({}).empty());

    // Constant signals: their RMS is their amplitude. Exactly at the threshold is silence.
    EXPECT_EQ(vad->voiceActivity(std::vector<float>(1600, 0.01f)), std::vector<bool> { false });
    EXPECT_EQ(vad->voiceActivity(std::vector<float>(1600, 0.03f)), std::vector<bool> { true });
    const EnergyVAD atThreshold(16000, 4, 0, 0.25f);
    EXPECT_EQ(atThreshold.voiceActivity(std::vector<float>(4, 0.25f)), std::vector<bool> { false });
}

TEST(EnergyVAD, theOverlapCountsForTheEnergyButNotForTheRanges)
{
    // Frame 0 is quiet on its own but the loud overlap of 400 samples lifts it over the threshold.
    std::vector<float> samples(3200, 0.0f);
    std::fill(samples.begin() + 1600, samples.end(), 0.5f);
    const EnergyVAD overlapping(16000, 1600, 400, 0.02f);
    EXPECT_EQ(overlapping.voiceActivity(samples), (std::vector<bool> { true, true }));
    EXPECT_EQ(overlapping.activeSampleRanges(std::vector<float>(1600, 0.5f)), (Ranges { { 0, 1600 } }));

    const auto plain = EnergyVAD::makeDefault();
    EXPECT_EQ(plain->voiceActivity(samples), (std::vector<bool> { false, true }));
}

TEST(EnergyVAD, activeRangesJoinNeighbouringVoiceFramesAndEndAtTheLastSample)
{
    const auto vad = EnergyVAD::makeDefault();
    const auto samples = framesOf({ 0.0f, 0.5f, 0.5f, 0.0f, 0.5f }, 7000);
    EXPECT_EQ(vad->activeSampleRanges(samples), (Ranges { { 1600, 4800 }, { 6400, 7000 } }));
    EXPECT_EQ(Ventriq::AudioProcessor::speechRanges(samples), vad->activeSampleRanges(samples));
    EXPECT_TRUE(vad->activeSampleRanges(std::vector<float>(7000, 0.0f)).empty());
}

TEST(EnergyVAD, theLongestSilenceIsTheFirstOfTheLongestRuns)
{
    const auto vad = EnergyVAD::makeDefault();
    using Silence = std::optional<std::pair<std::int64_t, std::int64_t>>;
    const struct {
        std::vector<bool> flags;
        Silence expected;
    } cases[] = {
        { { true, false, false, true, false, false }, Silence({ 1, 3 }) },
        { { false, true, false, false, false }, Silence({ 2, 5 }) },
        { { true, true }, std::nullopt },
        { {}, std::nullopt },
        { { false }, Silence({ 0, 1 }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vad->longestSilence(c.flags), c.expected) << ::testing::PrintToString(c.flags);
}

TEST(EnergyVAD, framePositionsFollowTheFrameLengthAndRate)
{
    const auto vad = EnergyVAD::makeDefault();
    EXPECT_EQ(vad->sampleIndex(10), 16000);
    EXPECT_FLOAT_EQ(vad->seconds(10), 1.0f);
    const auto fromSeconds = EnergyVAD::fromSeconds(16000, 0.025f, 0.01f, 0.1f);
    EXPECT_EQ(fromSeconds.frameLengthSamples(), 400);
    EXPECT_EQ(fromSeconds.frameOverlapSamples(), 160);
    EXPECT_FLOAT_EQ(fromSeconds.energyThreshold(), 0.1f);
}

TEST(VoiceActivityDetectorDeathTest, theBaseDetectorHasNoDetectionOfItsOwn)
{
    const Ventriq::VoiceActivityDetector base(16000, 1600, 0);
    EXPECT_DEATH((void)base.voiceActivity(std::vector<float>(10)), "must be implemented by subclass");
}
