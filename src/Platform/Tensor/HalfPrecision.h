// HalfPrecision.h - float16 weights used in float32 arithmetic: bulk conversion and matrix-vector products.
//
// Weights stay in memory as float16 (half the bytes); these kernels widen them on the fly with the
// processor's conversion instructions (F16C) where it has them. Any thread; no shared state, so callers
// may split the rows of one product across threads.
#pragma once

#include "Platform/Foundation/Half.h"

#include <cstdint>

namespace Platform::Tensor {

// out[i] = float(in[i]) for i < count.
void halfToFloat(const Foundation::Half* in, float* out, std::int64_t count);

enum class Accumulate { no, yes };

// y[r] (+)= bias[r] + sum over c of matrix[r * columns + c] * x[c], for r in [0, rows). The matrix is
// row-major float16 ([rows, columns], the usual [out, in] layout of a linear layer); `bias` may be null.
// With Accumulate::yes the result is added to y (a residual connection).
void halfMatrixVector(const Foundation::Half* matrix, std::int64_t rows, std::int64_t columns, const float* x,
    const float* bias, float* y, Accumulate accumulate = Accumulate::no);

} // namespace Platform::Tensor
