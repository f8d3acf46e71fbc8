// HalfAttention.h - the two products of one query's attention over keys and values stored as float16 (the
// decoder's cross-attention operands on the fast path, its self-attention cache on every path), widened on
// the fly, with float32 sums; and the float-to-float16 narrowing that stores them.
//
// Single-threaded and allocation-free (callers split heads across their threads). Any thread.
#pragma once

#include <cstdint>

namespace Ventriq::Networks {

// Instruction sets of these loops, widest last; the widest the processor runs is used.
enum class HalfKernels { portable, avx2, avx512 };
// Uses at most `limit` from now on (never more than the processor runs). For tests and benchmarks.
void limitHalfKernels(HalfKernels limit);

// scores[t] = scale * sum over j < width of query[j] * keys[j * keyStride + t], for t < count.
void halfAttentionScores(const float* query, std::int64_t width, const _Float16* keys, std::int64_t keyStride,
    std::int64_t count, float scale, float* scores);

// out[j] = sum over t < count of weights[t] * values[t * valueStride + j], for j < width.
void halfAttentionMix(const float* weights, std::int64_t count, const _Float16* values, std::int64_t valueStride,
    std::int64_t width, float* out);

// out[i] = in[i] rounded to float16 (to nearest, ties to even), for i < count.
void narrowToHalves(const float* in, _Float16* out, std::int64_t count);

} // namespace Ventriq::Networks
