// AudioProcessorEnergyTest.cpp - energy measures, the relative level and the voice test over levels.
#include "Ventriq/Audio/AudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using Ventriq::AudioProcessor;

TEST(AudioProcessorEnergy, statsAreTheRootMeanSquareAndTheExtremeMagnitudes)
{
    const std::vector<float> samples { 0.5f, -1.0f, 0.25f, -0.5f };
    const auto stats = AudioProcessor::energyStats(samples);
    EXPECT_NEAR(stats.avg, std::sqrt((0.25 + 1 + 0.0625 + 0.25) / 4), 1e-6);
    EXPECT_FLOAT_EQ(stats.max, 1.0f);
    EXPECT_FLOAT_EQ(stats.min, 0.25f);
    const auto silent = AudioProcessor::energyStats(std::vector<float>(100, 0.0f));
    EXPECT_EQ(silent.avg, 0);
    EXPECT_EQ(silent.max, 0);
    EXPECT_EQ(silent.min, 0);
    EXPECT_EQ(AudioProcessor::rmsEnergy({}), 0);
}

TEST(AudioProcessorEnergy, theRelativeLevelSpansFromTheReferenceToFullScale)
{
    const struct {
        float amplitude;
        std::optional<float> reference;
        float expected;
    } cases[] = {
        { 0.001f, std::nullopt, 0.0f }, // -60 dB: the floor
        { 1.0f, std::nullopt, 1.0f }, { 0.01f, std::nullopt, 1.0f - 40.0f / 60.0f },
        { 2.0f, std::nullopt, 1.0f }, // above full scale is cut to 1
        { 0.0001f, std::nullopt, 0.0f }, // below the floor is 0, not negative
        { 0.0f, std::nullopt, 0.0f }, { 0.1f, 0.01f, 0.5f }, // -20 dB between -40 dB and 0 dB
        { 0.01f, 0.0f, 0.75f }, // the reference is at least 1e-8 (-160 dB)
        { 0.5f, std::numeric_limits<float>::infinity(), 0.0f }, // no reference yet
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AudioProcessor::relativeLevel(std::vector<float>(160, c.amplitude), c.reference), c.expected, 1e-5)
            << c.amplitude;
}

TEST(AudioProcessorEnergy, theVoiceTestLeavesOutTheNewestTenOfALongWindow)
{
    // 30 levels; only the one at `loud` is above the threshold.
    const auto levelsWithLoud = [](std::size_t loud) {
        std::vector<float> levels(30, 0.0f);
        levels[loud] = 1.0f;
        return levels;
    };
    const struct {
        std::size_t loud;
        float seconds;
        bool expected;
    } cases[] = {
        { 10, 2.0f, true }, // window levels 10...29, first 10 examined: 10...19
        { 19, 2.0f, true },
        { 20, 2.0f, false },
        { 9, 2.0f, false }, // before the window
        { 0, 3.0f, true }, // window of 30, k = 20: levels 0...19
        { 19, 3.0f, true },
        { 20, 3.0f, false },
        { 29, 3.0f, false },
        { 29, 0.05f, false }, // n = 0
        { 29, -1.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioProcessor::hasRecentVoice(levelsWithLoud(c.loud), c.seconds, 0.5f), c.expected)
            << c.loud << " " << c.seconds;

    // Five levels with 2 s: all five are examined.
    EXPECT_TRUE(AudioProcessor::hasRecentVoice(std::vector<float> { 0, 0, 0, 0, 0.9f }, 2.0f, 0.5f));
    EXPECT_FALSE(AudioProcessor::hasRecentVoice(std::vector<float> { 0, 0, 0, 0, 0.5f }, 2.0f, 0.5f));
}
