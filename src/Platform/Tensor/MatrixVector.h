// MatrixVector.h - products of one to a few input rows with a matrix kept as [input][output], run in vector
// registers: the small products of recurrent networks, where a general matrix product (matmul) would
// re-pack the weights on every call.
//
// Header-only and always inlined, so a caller marked TAVRIN_VECTOR_KERNEL gets them compiled for each of
// its clones (AVX with fused multiply-add where the CPU has it, plain SSE otherwise, chosen at run time).
// Pure; any thread.
#pragma once

#include "Platform/Foundation/Portability.h"

#include <cstddef>
#include <cstring>

#define TAVRIN_VECTOR_KERNEL TAVRIN_KERNEL_CLONES_FMA

namespace Platform::Tensor {

namespace detail {

    // Eight floats; AVX registers in the FMA clones of the kernels, pairs of SSE registers otherwise.
    typedef float Lanes __attribute__((vector_size(32)));
    constexpr int lanes = 8;

    // By reference: a vector return value would differ between the clones' calling conventions.
    __attribute__((always_inline)) inline void loadLanes(Lanes& values, const float* from)
    {
        std::memcpy(&values, from, sizeof values);
    }

} // namespace detail

// out[0, n) = start[0, n) + x[0, k) · matrix [k][n]. Blocks of 64 outputs stay in eight registers while
// the whole input runs past them, so each weight is loaded once and no partial sum goes back to memory.
__attribute__((always_inline)) inline void vectorTimesMatrix(
    const float* x, int k, const float* matrix, int n, const float* start, float* out)
{
    int o = 0;
    for (; o + 8 * detail::lanes <= n; o += 8 * detail::lanes) {
        detail::Lanes s0, s1, s2, s3, s4, s5, s6, s7;
        detail::loadLanes(s0, start + o);
        detail::loadLanes(s1, start + o + detail::lanes);
        detail::loadLanes(s2, start + o + 2 * detail::lanes);
        detail::loadLanes(s3, start + o + 3 * detail::lanes);
        detail::loadLanes(s4, start + o + 4 * detail::lanes);
        detail::loadLanes(s5, start + o + 5 * detail::lanes);
        detail::loadLanes(s6, start + o + 6 * detail::lanes);
        detail::loadLanes(s7, start + o + 7 * detail::lanes);
        for (int i = 0; i < k; ++i) {
            const float* row = matrix + static_cast<std::ptrdiff_t>(i) * n + o;
            const detail::Lanes value = detail::Lanes {} + x[i];
            detail::Lanes w0, w1, w2, w3, w4, w5, w6, w7;
            detail::loadLanes(w0, row);
            detail::loadLanes(w1, row + detail::lanes);
            detail::loadLanes(w2, row + 2 * detail::lanes);
            detail::loadLanes(w3, row + 3 * detail::lanes);
            detail::loadLanes(w4, row + 4 * detail::lanes);
            detail::loadLanes(w5, row + 5 * detail::lanes);
            detail::loadLanes(w6, row + 6 * detail::lanes);
            detail::loadLanes(w7, row + 7 * detail::lanes);
            s0 += value * w0;
            s1 += value * w1;
            s2 += value * w2;
            s3 += value * w3;
            s4 += value * w4;
            s5 += value * w5;
            s6 += value * w6;
            s7 += value * w7;
        }
        std::memcpy(out + o, &s0, sizeof s0);
        std::memcpy(out + o + detail::lanes, &s1, sizeof s1);
        std::memcpy(out + o + 2 * detail::lanes, &s2, sizeof s2);
        std::memcpy(out + o + 3 * detail::lanes, &s3, sizeof s3);
        std::memcpy(out + o + 4 * detail::lanes, &s4, sizeof s4);
        std::memcpy(out + o + 5 * detail::lanes, &s5, sizeof s5);
        std::memcpy(out + o + 6 * detail::lanes, &s6, sizeof s6);
        std::memcpy(out + o + 7 * detail::lanes, &s7, sizeof s7);
    }
    for (; o + detail::lanes <= n; o += detail::lanes) {
        detail::Lanes sum;
        detail::loadLanes(sum, start + o);
        for (int i = 0; i < k; ++i) {
            detail::Lanes weights;
            detail::loadLanes(weights, matrix + static_cast<std::ptrdiff_t>(i) * n + o);
            sum += (detail::Lanes {} + x[i]) * weights;
        }
        std::memcpy(out + o, &sum, sizeof sum);
    }
    for (; o < n; ++o) {
        float sum = start[o];
        for (int i = 0; i < k; ++i)
            sum += x[i] * matrix[static_cast<std::ptrdiff_t>(i) * n + o];
        out[o] = sum;
    }
}

// The same product for `Rows` inputs at once (row r at x + r * xStride, its output at out + r * outStride):
// each weight is loaded once for all rows, which is what bounds the frames of the spectrum and the first
// convolutions. Blocks of 16 outputs per row keep 2 * Rows partial sums in registers.
template <int Rows>
__attribute__((always_inline)) inline void rowsTimesMatrix(
    const float* x, int xStride, int k, const float* matrix, int n, const float* start, float* out, int outStride)
{
    int o = 0;
    for (; o + 2 * detail::lanes <= n; o += 2 * detail::lanes) {
        detail::Lanes low[Rows], high[Rows];
        for (int r = 0; r < Rows; ++r) {
            detail::loadLanes(low[r], start + o);
            detail::loadLanes(high[r], start + o + detail::lanes);
        }
        for (int i = 0; i < k; ++i) {
            const float* row = matrix + static_cast<std::ptrdiff_t>(i) * n + o;
            detail::Lanes w0, w1;
            detail::loadLanes(w0, row);
            detail::loadLanes(w1, row + detail::lanes);
            for (int r = 0; r < Rows; ++r) {
                const detail::Lanes value = detail::Lanes {} + x[r * xStride + i];
                low[r] += value * w0;
                high[r] += value * w1;
            }
        }
        for (int r = 0; r < Rows; ++r) {
            std::memcpy(out + r * outStride + o, &low[r], sizeof low[r]);
            std::memcpy(out + r * outStride + o + detail::lanes, &high[r], sizeof high[r]);
        }
    }
    for (int r = 0; r < Rows; ++r) {
        for (int tail = o; tail < n; ++tail) {
            float sum = start[tail];
            for (int i = 0; i < k; ++i)
                sum += x[r * xStride + i] * matrix[static_cast<std::ptrdiff_t>(i) * n + tail];
            out[r * outStride + tail] = sum;
        }
    }
}

} // namespace Platform::Tensor
