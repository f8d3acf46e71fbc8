// LayerNormTest.cpp - row normalisation against the textbook formula, strided and in place.
#include "Platform/Tensor/LayerNorm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(LayerNorm, normalisesEachRowWithScaleAndShiftAlsoInPlace)
{
    // The fixed seed makes every run test the same numbers, which matters because the tolerance
    // further down is tight.
    std::mt19937 generator(3);
    std::normal_distribution<float> normal(40.0f, 5.0f); // an offset mean tests the two-pass variance
    // The input stride exceeds the row length, so three values of filler follow each row of 77.
    // They are random too, so reading them into a row's mean or variance would show up in the
    // results.
    const std::int64_t rows = 4, columns = 77, stride = 80;
    std::vector<float> input(rows * stride), scale(columns), shift(columns);
    for (float& v : input)
        v = normal(generator);
    for (std::int64_t c = 0; c < columns; ++c) {
        scale[c] = 0.5f + 0.01f * float(c);
        shift[c] = -0.2f + 0.003f * float(c);
    }
    std::vector<float> output(rows * columns);
    Platform::Tensor::layerNormRows(
        input.data(), stride, output.data(), columns, rows, columns, scale.data(), shift.data(), 1e-5f);
    std::vector<float> inPlace = input;
    // Source and destination are the same buffer, so a row's mean and variance must be complete
    // before its first value is overwritten.
    Platform::Tensor::layerNormRows(
        inPlace.data(), stride, inPlace.data(), stride, rows, columns, scale.data(), shift.data(), 1e-5f);
    for (std::int64_t r = 0; r < rows; ++r) {
        double mean = 0, variance = 0;
        for (std::int64_t c = 0; c < columns; ++c)
            mean += input[r * stride + c];
        mean /= columns;
        for (std::int64_t c = 0; c < columns; ++c)
            variance += std::pow(input[r * stride + c] - mean, 2);
        variance /= columns;
        for (std::int64_t c = 0; c < columns; ++c) {
            // Epsilon is added to the variance under the root, not to the deviation afterwards.
            const double expected = (input[r * stride + c] - mean) / std::sqrt(variance + 1e-5) * scale[c] + shift[c];
            EXPECT_NEAR(output[r * columns + c], expected, 2e-5);
            // Equality is exact, so the two calls must round identically whatever the destination
            // stride.
            EXPECT_EQ(inPlace[r * stride + c], output[r * columns + c]);
        }
    }
}
