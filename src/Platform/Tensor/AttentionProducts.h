// AttentionProducts.h - the two products of attention for one query: scores against a key matrix stored
// feature-major, and the weighted mix of value rows.
//
// Single-threaded and allocation-free: a decoder step calls these per head, dozens of times per token,
// where handing each call to a thread pool costs more than the arithmetic. Any thread.
#pragma once

#include <cstdint>

namespace Platform::Tensor {

// scores[t] = scale * sum over j < width of query[j] * keys[j * keyStride + t], for t < count.
void attentionScores(const float* query, std::int64_t width, const float* keys, std::int64_t keyStride,
    std::int64_t count, float scale, float* scores);

// out[j] = sum over t < count of weights[t] * values[t * valueStride + j], for j < width.
void attentionMix(const float* weights, std::int64_t count, const float* values, std::int64_t valueStride,
    std::int64_t width, float* out);

} // namespace Platform::Tensor
