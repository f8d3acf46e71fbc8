// GeluTest.cpp - the exact GELU (erf form) against std::erf in double, over the range activations take.
#include "Platform/Tensor/Gelu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Gelu, matchesTheErfFormWithinFloatPrecisionIncludingTails)
{
    std::vector<float> values;
    for (float x = -12.0f; x <= 12.0f; x += 0.0137f)
        values.push_back(x);
    values.push_back(0.0f);
    values.push_back(-0.0f);
    const std::vector<float> input = values;
    Platform::Tensor::geluInPlace(values.data(), static_cast<std::int64_t>(values.size()));
    for (std::size_t i = 0; i < input.size(); ++i) {
        const double x = input[i];
        const double expected = 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0)));
        EXPECT_NEAR(values[i], expected, 2e-7 * (1.0 + std::abs(x)) + 1e-6 * std::abs(expected)) << "x = " << x;
    }
}
