/*
 * Checks the single-precision vector and multi-row matrix kernels against a plain double-precision
 * sum. Both tests generate repeatable inputs from small integer seeds, run a kernel through a thin
 * wrapper and compare each output with the reference for that row. The output buffers start with
 * marker values, so skipped outputs and, between rows, stray writes become visible.
 */
#include "Platform/Tensor/MatrixVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Platform::Tensor::rowsTimesMatrix;
using Platform::Tensor::vectorTimesMatrix;

namespace {

// Reproducible values in [-1, 1).
std::vector<float> values(int count, int seed)
{
    std::vector<float> result(count);
    unsigned state = 2166136261u ^ unsigned(seed);
    for (float& value : result) {
        // Unsigned arithmetic wraps by definition, so the sequence is repeatable without overflow
        // problems.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2^23 gives
        // [0, 2), so the result cannot round up to 1.
        value = float(state >> 8) / float(1u << 23) - 1.0f;
    }
    return result;
}

// start[o] + sum over i of x[i] * matrix[i][o], in double.
std::vector<double> reference(
    const float* x, int k, const std::vector<float>& matrix, int n, const std::vector<float>& start)
{
    std::vector<double> out(n);
    for (int o = 0; o < n; ++o) {
        double sum = start[o];
        for (int i = 0; i < k; ++i)
            sum += double(x[i]) * matrix[std::size_t(i) * n + o];
        out[o] = sum;
    }
    return out;
}

TAVRIN_VECTOR_KERNEL void oneRow(const float* x, int k, const float* matrix, int n, const float* start, float* out)
{
    vectorTimesMatrix(x, k, matrix, n, start, out);
}

TAVRIN_VECTOR_KERNEL void fourRows(
    const float* x, int xStride, int k, const float* matrix, int n, const float* start, float* out, int outStride)
{
    // The row count is a template argument, so x must provide four rows xStride apart and out must
    // have room for four rows outStride apart.
    rowsTimesMatrix<4>(x, xStride, k, matrix, n, start, out, outStride);
}

} // namespace

// Output counts cover the 64-wide blocks, the 8-wide blocks and the scalar tail, alone and together.
TEST(MatrixVector, oneRowMatchesTheProductForEveryBlockingOfTheOutputs)
{
    // For example, 129 is two blocks of 64 plus one scalar output, while 63 is seven blocks of 8
    // plus seven scalars.
    for (int n : { 1, 7, 8, 16, 63, 64, 65, 129, 512 }) {
        const int k = 37;
        const std::vector<float> x = values(k, 1), matrix = values(k * n, n), start = values(n, 2 * n);
        // An output the kernel never writes stays NaN, and EXPECT_NEAR fails on NaN.
        std::vector<float> out(n, NAN);
        oneRow(x.data(), k, matrix.data(), n, start.data(), out.data());
        const std::vector<double> expected = reference(x.data(), k, matrix, n, start);
        for (int o = 0; o < n; ++o)
            EXPECT_NEAR(out[o], expected[o], 1e-4) << "n " << n << " output " << o;
    }
}

TEST(MatrixVector, severalRowsMatchTheProductOfEachRowWithItsOwnStrides)
{
    for (int n : { 5, 16, 40, 258 }) {
        // Six unused values follow each input row and three slots follow each output row, so
        // mixing up a stride with a row length gives wrong numbers.
        const int k = 24, xStride = 30, outStride = n + 3;
        // All four rows start from the same start vector; it is not advanced per row.
        const std::vector<float> x = values(4 * xStride, 3), matrix = values(k * n, n), start = values(n, 4);
        std::vector<float> out(4 * outStride, -7.0f);
        fourRows(x.data(), xStride, k, matrix.data(), n, start.data(), out.data(), outStride);
        for (int r = 0; r < 4; ++r) {
            const std::vector<double> expected = reference(x.data() + r * xStride, k, matrix, n, start);
            for (int o = 0; o < n; ++o)
                EXPECT_NEAR(out[r * outStride + o], expected[o], 1e-4) << "n " << n << " row " << r << " output " << o;
            for (int gap = n; gap < outStride && r < 3; ++gap)
                EXPECT_EQ(out[r * outStride + gap], -7.0f) << "written outside the row";
        }
    }
}
