// Int8VectorProduct.h - one row of float activations against an 8-bit matrix (Int8Products) in integer
// arithmetic at nearly float precision: the row is quantized, the rounding error of its codes is quantized
// again, and both code rows go through the integer kernel in one tile, so the weights are read once. The
// second row takes the activations' error from 1/510 of the row's range to about 1/130,000 of it, which a
// state carried from step to step (a recurrent network, a decoder's residual stream) needs.
//
// prepare() on one thread; then multiply() from any threads on disjoint output ranges. Keeps its memory
// between rows (no allocation once it has seen the widest row and matrix).
#pragma once

#include "Platform/Tensor/Int8Products.h"

#include <cstdint>
#include <vector>

namespace Platform::Tensor {

class Int8VectorProduct {
public:
    // Quantizes x[0, inputs) for products with up to `outputs` outputs.
    void prepare(const float* x, std::int64_t inputs, std::int64_t outputs);

    std::int64_t inputs() const { return m_codes.inputs(); }

    // y[j] = (accumulate ? y[j] : 0) + bias[j] + x · w[j] for j in [begin, end), begin a multiple of
    // Int8Matrix::panelOutputs; bias may be null. Requires int8Instructions() != none and
    // matrix.inputs() == inputs(), matrix.outputs() at most the prepared outputs.
    void multiply(const Int8Matrix& matrix, std::int64_t begin, std::int64_t end, const float* bias, float* y,
        bool accumulate) const;

private:
    Int8Rows m_codes;
    std::vector<float> m_rows; // [2][inputs]: the row, then its rounding error
    mutable std::vector<float> m_partial; // [2][outputs]: the two rows' products, summed by multiply()
    std::int64_t m_outputs = 0;
};

} // namespace Platform::Tensor
