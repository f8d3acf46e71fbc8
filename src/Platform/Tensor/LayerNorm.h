// LayerNorm.h - layer normalisation of each row of a row-major matrix.
//
// Any thread; rows are independent, so callers may split them across threads.
#pragma once

#include <cstdint>

namespace Platform::Tensor {

// out row i = (x row i - mean) / sqrt(variance + epsilon) * scale + shift, for `rows` rows of `columns`
// floats (row i at input + i * stride, written at output + i * outputStride; the two may be the same).
// Mean and variance are taken in double, so long rows of large values lose nothing.
void layerNormRows(const float* input, std::int64_t stride, float* output, std::int64_t outputStride, std::int64_t rows,
    std::int64_t columns, const float* scale, const float* shift, float epsilon);

} // namespace Platform::Tensor
