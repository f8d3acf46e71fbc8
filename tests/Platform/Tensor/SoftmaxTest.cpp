// SoftmaxTest.cpp - row softmax against a double-precision reference, on odd widths and masked entries.
#include "Platform/Tensor/Softmax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using Platform::Tensor::softmaxRows;

TEST(Softmax, rowsMatchTheDoublePrecisionFormulaOnVectorAndTailWidths)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-30.0f, 30.0f);
    for (const std::int64_t columns : { 1, 7, 8, 9, 64, 1500 }) {
        const std::int64_t rows = 3;
        const std::int64_t stride = columns + 5;
        std::vector<float> values(static_cast<std::size_t>(rows * stride), 123.0f);
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < columns; ++c)
                values[r * stride + c] = uniform(generator);
        const std::vector<float> input = values;
        softmaxRows(values.data(), rows, columns, stride);
        for (std::int64_t r = 0; r < rows; ++r) {
            double maximum = -1e30, sum = 0;
            for (std::int64_t c = 0; c < columns; ++c)
                maximum = std::max(maximum, double(input[r * stride + c]));
            for (std::int64_t c = 0; c < columns; ++c)
                sum += std::exp(double(input[r * stride + c]) - maximum);
            for (std::int64_t c = 0; c < columns; ++c) {
                const double expected = std::exp(double(input[r * stride + c]) - maximum) / sum;
                EXPECT_NEAR(values[r * stride + c], expected, 1e-6 * expected + 1e-12) << columns << " " << c;
            }
            for (std::int64_t c = columns; c < stride; ++c)
                EXPECT_EQ(values[r * stride + c], 123.0f) << "padding between rows is left alone";
        }
    }
}

TEST(Softmax, maskedEntriesGetExactlyZeroWeight)
{
    std::vector<float> row { 0.5f, -10000.0f, 1.5f, -std::numeric_limits<float>::infinity(), 0.0f, -10000.0f, 2.0f,
        -10000.0f, -10000.0f, 1.0f };
    softmaxRows(row.data(), 1, static_cast<std::int64_t>(row.size()), static_cast<std::int64_t>(row.size()));
    for (const int masked : { 1, 3, 5, 7, 8 })
        EXPECT_EQ(row[masked], 0.0f);
    double sum = 0;
    for (float v : row)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(Softmax, tensorSoftmaxNormalisesTheLastAxisOfEveryRow)
{
    const std::vector<float> logits { 1, 2, 3, -1, -1, -1, 1000, 0, -1000, 0, 0, 0 };
    const Platform::Tensor::Tensor input = Platform::Tensor::Tensor::fromVector(logits, { 2, 2, 3 });
    const Platform::Tensor::Tensor probabilities = Platform::Tensor::softmax(input);
    ASSERT_EQ(probabilities.shape(), input.shape());
    const std::vector<float> expected { 0.09003057f, 0.24472847f, 0.66524096f, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1, 0, 0,
        1 / 3.0f, 1 / 3.0f, 1 / 3.0f };
    const auto values = probabilities.toFloats();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-6f) << "at " << i;
    // The input is a value: the softmax works on a copy.
    EXPECT_EQ(input.toFloats(), logits);
}
