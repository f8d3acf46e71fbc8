// Int8VectorProduct.cpp - the row and its rounding error as two code rows of one integer product.
#include "Platform/Tensor/Int8VectorProduct.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace Platform::Tensor {

void Int8VectorProduct::prepare(const float* x, std::int64_t inputs, std::int64_t outputs)
{
    m_codes.reshape(2, inputs);
    if (m_rows.size() < std::size_t(2 * inputs))
        m_rows.resize(std::size_t(2 * inputs));
    if (m_partial.size() < std::size_t(2 * outputs))
        m_partial.resize(std::size_t(2 * outputs));
    m_outputs = outputs;
    std::copy_n(x, inputs, m_rows.data());
    m_codes.quantize(m_rows.data(), inputs, 0, 1);
    const std::uint8_t* codes = m_codes.codes(0);
    const float scale = m_codes.scale(0), minimum = m_codes.minimum(0);
    float* error = m_rows.data() + inputs;
    for (std::int64_t k = 0; k < inputs; ++k)
        error[k] = x[k] - (scale * float(codes[k]) + minimum);
    m_codes.quantize(m_rows.data(), inputs, 1, 2);
}

void Int8VectorProduct::multiply(
    const Int8Matrix& matrix, std::int64_t begin, std::int64_t end, const float* bias, float* y, bool accumulate) const
{
    TAVRIN_INVARIANT(matrix.outputs() <= m_outputs, "Int8VectorProduct: prepared for fewer outputs");
    if (begin >= end)
        return;
    float* partial = m_partial.data();
    matrix.multiply(m_codes, 0, 2, begin, end, nullptr, partial, m_outputs, false);
    const float* second = partial + m_outputs;
    for (std::int64_t j = begin; j < end; ++j) {
        float v = partial[j] + second[j];
        if (bias)
            v += bias[j];
        y[j] = accumulate ? y[j] + v : v;
    }
}

} // namespace Platform::Tensor
