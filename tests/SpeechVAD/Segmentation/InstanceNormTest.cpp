// InstanceNormTest.cpp - per-channel normalisation over time against hand values, and a constant input.
#include "SpeechVAD/Segmentation/InstanceNorm.h"

#include <gtest/gtest.h>

#include <cmath>

using Platform::Tensor::Tensor;
using SpeechVAD::InstanceNorm;

// Feeds InstanceNorm small [batch, time, channel] tensors through its call operator, after setting
// weight and bias through update(). The first test compares every output with values worked out
// from mean and variance; the second uses input of zero variance, where the epsilon under the root
// keeps the division defined.
TEST(InstanceNorm, normalisesEachChannelOfEachSequenceOverTimeThenScalesAndShifts)
{
    InstanceNorm norm(2);
    norm.update({ { "weight", Tensor::fromVector(std::vector<float> { 2, 1 }, { 2 }) },
        { "bias", Tensor::fromVector(std::vector<float> { 0.5f, -1 }, { 2 }) } });
    // Batch 0: channel 0 = 1, 2, 3 (mean 2, variance 2/3); channel 1 = 10, 10, 40 (mean 20, variance 200).
    // Batch 1 is batch 0 shifted by 100: the same output.
    const Tensor x
        = Tensor::fromVector(std::vector<float> { 1, 10, 2, 10, 3, 40, 101, 110, 102, 110, 103, 140 }, { 2, 3, 2 });
    const Tensor y = norm(x);
    ASSERT_EQ(y.shape(), x.shape());
    // The epsilon 1e-5 sits inside the root: a is about 1.2247 and b about 0.0707. The first value
    // becomes 2 × (1 − 2) × a + 0.5, about −1.949.
    const float a = 1.0f / std::sqrt(2.0f / 3.0f + 1e-5f);
    const float b = 1.0f / std::sqrt(200.0f + 1e-5f);
    const std::vector<float> one { -a * 2 + 0.5f, -10 * b - 1, 0.5f, -10 * b - 1, a * 2 + 0.5f, 20 * b - 1 };
    const auto values = y.toFloats();
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], one[i % 6], 1e-4f) << i;
}

TEST(InstanceNorm, aConstantSequenceGivesTheBiasInsteadOfDividingByZero)
{
    InstanceNorm norm(1);
    norm.update({ { "weight", Tensor::fromVector(std::vector<float> { 3 }, { 1 }) },
        { "bias", Tensor::fromVector(std::vector<float> { 0.25f }, { 1 }) } });
    for (const float value : { 0.0f, -0.5f }) {
        // The mean of 1000 equal values of 0 or −0.5 is exact in binary, so each deviation is
        // exactly 0 and 3 × 0 + 0.25 can be compared without a tolerance.
        const auto values = norm(Tensor::full({ 1, 1000, 1 }, value)).toFloats();
        for (const float v : values)
            ASSERT_EQ(v, 0.25f);
    }
}
