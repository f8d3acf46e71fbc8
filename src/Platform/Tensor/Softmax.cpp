// Softmax.cpp - row softmax over the vector exp.
#include "Platform/Tensor/Softmax.h"

#include "Platform/Foundation/Portability.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/VectorMath.h"

#include <algorithm>
#include <cmath>

// Vector values stay inside this file's kernels; no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

#define TENSOR_KERNEL TAVRIN_KERNEL_CLONES_V3

namespace Platform::Tensor {

using namespace Detail;

TENSOR_KERNEL void softmaxRows(float* values, std::int64_t rows, std::int64_t columns, std::int64_t stride)
{
    TAVRIN_INVARIANT(columns >= 1 && stride >= columns, "softmaxRows: bad row layout");
    const std::int64_t vectorEnd = columns - columns % float8Lanes;
    for (std::int64_t row = 0; row < rows; ++row) {
        float* x = values + row * stride;
        float maximum = x[0];
        Float8 maxLanes = broadcastFloat8(x[0]);
        for (std::int64_t i = 0; i < vectorEnd; i += float8Lanes) {
            const Float8 v = loadFloat8(x + i);
            maxLanes = v > maxLanes ? v : maxLanes;
        }
        for (int lane = 0; lane < float8Lanes; ++lane)
            maximum = std::max(maximum, maxLanes[lane]);
        for (std::int64_t i = vectorEnd; i < columns; ++i)
            maximum = std::max(maximum, x[i]);
        if (std::isinf(maximum) && maximum < 0)
            maximum = 0; // a row of -infinity only: every entry becomes 0 / 0 below, caught there

        Float8 sumLanes {};
        for (std::int64_t i = 0; i < vectorEnd; i += float8Lanes) {
            const Float8 e = exp8(loadFloat8(x + i) - maximum);
            storeFloat8(x + i, e);
            sumLanes += e;
        }
        float sum = 0;
        for (int lane = 0; lane < float8Lanes; ++lane)
            sum += sumLanes[lane];
        for (std::int64_t i = vectorEnd; i < columns; ++i) {
            Float8 tail {};
            tail[0] = x[i] - maximum;
            x[i] = exp8(tail)[0];
            sum += x[i];
        }
        const float scale = sum > 0 ? 1.0f / sum : 0.0f;
        for (std::int64_t i = 0; i < vectorEnd; i += float8Lanes)
            storeFloat8(x + i, loadFloat8(x + i) * scale);
        for (std::int64_t i = vectorEnd; i < columns; ++i)
            x[i] *= scale;
    }
}

Tensor softmax(const Tensor& a)
{
    TAVRIN_INVARIANT(a.ndim() >= 1 && a.dim(-1) >= 1, "softmax: needs a last axis of at least one element");
    Tensor out = a.astype(DType::f32);
    if (out.size() == 0)
        return out;
    const std::int64_t columns = out.dim(-1);
    softmaxRows(out.mutableValues<float>().data(), out.size() / columns, columns, columns);
    return out;
}

} // namespace Platform::Tensor
