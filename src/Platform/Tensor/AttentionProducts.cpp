// AttentionProducts.cpp - both products as runs of multiply-adds along contiguous memory (vectorised).
#include "Platform/Tensor/AttentionProducts.h"

#include "Platform/Foundation/Portability.h"

#include <algorithm>

#define TENSOR_KERNEL TAVRIN_KERNEL_CLONES_V3 TAVRIN_KERNEL_O3

namespace Platform::Tensor {

// Takes one feature row at a time. With query {2, 4}, scale 0.5 and one key {3, 5}, q is 1 and
// then 2, so the score is 3 + 10 = 13.
TENSOR_KERNEL void attentionScores(const float* query, std::int64_t width, const float* keys, std::int64_t keyStride,
    std::int64_t count, float scale, float* scores)
{
    // The loops only add, so the output must start at zero.
    std::fill(scores, scores + count, 0.0f);
    for (std::int64_t j = 0; j < width; ++j) {
        const float q = query[j] * scale;
        const float* row = keys + j * keyStride;
        for (std::int64_t t = 0; t < count; ++t)
            scores[t] += q * row[t];
    }
}

// Adds up whole value rows; a count of zero leaves out all zeros.
TENSOR_KERNEL void attentionMix(const float* weights, std::int64_t count, const float* values, std::int64_t valueStride,
    std::int64_t width, float* out)
{
    std::fill(out, out + width, 0.0f);
    for (std::int64_t t = 0; t < count; ++t) {
        const float w = weights[t];
        // A skipped row is not read, so even NaN in it cannot reach the output.
        if (w == 0.0f)
            continue; // masked positions
        const float* row = values + t * valueStride;
        for (std::int64_t j = 0; j < width; ++j)
            out[j] += w * row[j];
    }
}

} // namespace Platform::Tensor
