// LayerNorm.cpp - two-pass row normalisation.
#include "Platform/Tensor/LayerNorm.h"

#include "Platform/Foundation/Portability.h"
#include "Platform/Foundation/Invariant.h"

#include <cmath>

#define TENSOR_KERNEL TAVRIN_KERNEL_CLONES_V3

namespace Platform::Tensor {

TENSOR_KERNEL void layerNormRows(const float* input, std::int64_t stride, float* output, std::int64_t outputStride,
    std::int64_t rows, std::int64_t columns, const float* scale, const float* shift, float epsilon)
{
    TAVRIN_INVARIANT(columns >= 1, "layerNormRows: rows need at least one column");
    for (std::int64_t row = 0; row < rows; ++row) {
        const float* x = input + row * stride;
        float* y = output + row * outputStride;
        double sum = 0;
        for (std::int64_t i = 0; i < columns; ++i)
            sum += x[i];
        const float mean = static_cast<float>(sum / double(columns));
        double squares = 0;
        for (std::int64_t i = 0; i < columns; ++i) {
            const float d = x[i] - mean;
            squares += double(d) * d;
        }
        const float inverse = static_cast<float>(1.0 / std::sqrt(squares / double(columns) + epsilon));
        for (std::int64_t i = 0; i < columns; ++i)
            y[i] = (x[i] - mean) * inverse * scale[i] + shift[i];
    }
}

} // namespace Platform::Tensor
