#include "TavrinMac/Engines/LinearResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using TavrinMac::resampleLinear;

namespace {

std::vector<float> ramp(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::sin(static_cast<float>(i) * 0.37f) + 0.001f * static_cast<float>(i);
    return samples;
}

} // namespace

TEST(LinearResampler, outputLengthIsTheTruncatedScaledLength)
{
    const std::vector<std::tuple<std::size_t, std::int64_t, std::int64_t, std::size_t>> cases {
        { 8192, 44100, 16000, 2972 },
        { 8192, 48000, 16000, 2730 },
        { 4096, 8000, 16000, 8192 },
        { 1, 48000, 16000, 0 },
        { 2, 48000, 16000, 0 },
        { 3, 48000, 16000, 1 },
        { 0, 44100, 16000, 0 },
        { 1000, 16000, 44100, 2756 },
    };
    for (const auto& [count, from, to, expected] : cases)
        EXPECT_EQ(resampleLinear(ramp(count), from, to).size(), expected)
            << count << " samples " << from << " -> " << to;
}

TEST(LinearResampler, equalRatesReturnTheInputItself)
{
    auto samples = ramp(100);
    const float* storage = samples.data();
    auto same = resampleLinear(std::move(samples), 16000, 16000);
    EXPECT_EQ(same.data(), storage);
    EXPECT_EQ(resampleLinear(std::vector<float> {}, 16000, 16000).size(), 0u);

    const auto kept = ramp(10);
    EXPECT_EQ(resampleLinear(std::span<const float>(kept), 16000, 16000), kept);
}

TEST(LinearResampler, doublingInterpolatesMidpointsAndHoldsTheTail)
{
    const auto input = ramp(257);
    const auto output = resampleLinear(input, 8000, 16000);
    ASSERT_EQ(output.size(), 2 * input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(output[2 * i], input[i]) << i;
    for (std::size_t i = 0; i + 1 < input.size(); ++i) {
        // 0.5 * a + b * 0.5 in floats: exact halves, so the mean up to one rounding.
        EXPECT_EQ(output[2 * i + 1], 0.5f * input[i] + input[i + 1] * 0.5f) << i;
        EXPECT_NEAR(output[2 * i + 1], (input[i] + input[i + 1]) / 2, 1e-6f) << i;
    }
    EXPECT_EQ(output[output.size() - 1], input.back());
    EXPECT_EQ(output[output.size() - 2], input.back());
}

TEST(LinearResampler, downsamplingByThreeKeepsEveryThirdSample)
{
    const auto input = ramp(3 * 1024 + 2);
    const auto output = resampleLinear(input, 48000, 16000);
    ASSERT_EQ(output.size(), 1024u);
    for (std::size_t i = 0; i < output.size(); ++i) {
        // The weight on the next sample is below 1e-6 (the ratio is not exactly 1/3 in binary).
        EXPECT_NEAR(output[i], input[3 * i], 1e-5f * (std::abs(input[3 * i]) + std::abs(input[3 * i + 1]) + 1.0f)) << i;
    }
}

TEST(LinearResampler, interpolatesInFloatsWithTwoProductsThenOneSum)
{
    // 44.1 kHz -> 16 kHz, output sample 1: position 2.75625, lower index 2, fraction 0.75625.
    const std::vector<float> input { 0, 0, 1.0f / 3.0f, 2.0f / 7.0f, 0, 0, 0, 0 };
    const auto output = resampleLinear(input, 44100, 16000);
    ASSERT_EQ(output.size(), 2u);
    const float f = static_cast<float>(44100.0 / 16000.0 - 2.0);
    const float lowerPart = (1.0f - f) * input[2];
    const float upperPart = input[3] * f;
    EXPECT_EQ(output[1], lowerPart + upperPart);
    EXPECT_NEAR(output[1], (1 - 0.75625) / 3 + 0.75625 * 2 / 7, 1e-6);
}

TEST(LinearResampler, unusableRatesGiveAnEmptyResult)
{
    const auto input = ramp(100);
    const std::vector<std::pair<std::int64_t, std::int64_t>> rates {
        { 0, 16000 },
        { 16000, 0 },
        { -44100, 16000 },
        { 44100, -16000 },
        { 0, 0 },
        { -5, -5 },
        { 1, std::numeric_limits<std::int64_t>::max() },
    };
    for (const auto& [from, to] : rates) {
        EXPECT_TRUE(resampleLinear(input, from, to).empty()) << from << " -> " << to;
        EXPECT_TRUE(resampleLinear(std::span<const float>(input), from, to).empty()) << from << " -> " << to;
    }
}
