// HalfPrecisionTest.cpp - float16 widening and the float16 matrix-vector product, on shapes that exercise
// every block and tail of the kernel.
#include "Platform/Tensor/HalfPrecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Platform::Tensor;

TEST(HalfPrecision, wideningIsExactForEveryFiniteHalfValue)
{
    std::vector<_Float16> halves;
    for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
        const auto raw = static_cast<std::uint16_t>(bits);
        if ((raw & 0x7c00) == 0x7c00)
            continue; // infinities and NaNs
        _Float16 h;
        std::memcpy(&h, &raw, 2);
        halves.push_back(h);
    }
    std::vector<float> floats(halves.size());
    halfToFloat(halves.data(), floats.data(), static_cast<std::int64_t>(halves.size()));
    for (std::size_t i = 0; i < halves.size(); ++i)
        ASSERT_EQ(floats[i], static_cast<float>(halves[i])) << i;
}

TEST(HalfPrecision, matrixVectorProductMatchesDoubleSumsWithBiasAndAccumulation)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    struct Case {
        std::int64_t rows, columns;
    };
    for (const Case shape : { Case { 1, 1 }, Case { 3, 7 }, Case { 4, 8 }, Case { 5, 16 }, Case { 9, 23 },
             Case { 64, 64 }, Case { 67, 1283 } }) {
        std::vector<_Float16> matrix(shape.rows * shape.columns);
        for (auto& w : matrix)
            w = static_cast<_Float16>(uniform(generator));
        std::vector<float> x(shape.columns), bias(shape.rows), start(shape.rows);
        for (auto& v : x)
            v = uniform(generator);
        for (auto& v : bias)
            v = uniform(generator);
        for (auto& v : start)
            v = uniform(generator);
        std::vector<float> plain(shape.rows, 99.0f), withBias(shape.rows), accumulated = start;
        halfMatrixVector(matrix.data(), shape.rows, shape.columns, x.data(), nullptr, plain.data());
        halfMatrixVector(matrix.data(), shape.rows, shape.columns, x.data(), bias.data(), withBias.data());
        halfMatrixVector(
            matrix.data(), shape.rows, shape.columns, x.data(), bias.data(), accumulated.data(), Accumulate::yes);
        for (std::int64_t r = 0; r < shape.rows; ++r) {
            double sum = 0;
            for (std::int64_t c = 0; c < shape.columns; ++c)
                sum += double(static_cast<float>(matrix[r * shape.columns + c])) * x[c];
            const double tolerance = 1e-5 * std::sqrt(double(shape.columns));
            EXPECT_NEAR(plain[r], sum, tolerance) << shape.rows << "x" << shape.columns << " row " << r;
            EXPECT_NEAR(withBias[r], sum + bias[r], tolerance);
            EXPECT_NEAR(accumulated[r], start[r] + sum + bias[r], tolerance);
        }
    }
}
