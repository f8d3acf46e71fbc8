// Softmax.h - the softmax of each row of a row-major matrix in place, and over a tensor's last axis.
//
// Any thread; rows are independent, so callers may split them across threads.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <cstdint>

namespace Platform::Tensor {

// Each of `rows` rows of `columns` floats (row i at values + i * stride) becomes e^(x - max) / sum.
// An entry of -infinity, or one far below the row's maximum, becomes 0. Rows of at least one column.
void softmaxRows(float* values, std::int64_t rows, std::int64_t columns, std::int64_t stride);

// The softmax over the last axis of `a` (at least one axis, last extent >= 1), as F32.
Tensor softmax(const Tensor& a);

} // namespace Platform::Tensor
