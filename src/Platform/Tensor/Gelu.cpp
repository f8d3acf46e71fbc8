// Gelu.cpp - GELU over the vector erf.
#include "Platform/Tensor/Gelu.h"

#include "Platform/Foundation/Portability.h"
#include "Platform/Tensor/VectorMath.h"

// Vector values stay inside this file's kernels; no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

#define TENSOR_KERNEL TAVRIN_KERNEL_CLONES_V3

namespace Platform::Tensor {

using namespace Detail;

TENSOR_KERNEL void geluInPlace(float* values, std::int64_t count)
{
    constexpr float inverseRoot2 = 0.70710678118654752f;
    std::int64_t i = 0;
    for (; i + float8Lanes <= count; i += float8Lanes) {
        const Float8 x = loadFloat8(values + i);
        storeFloat8(values + i, 0.5f * x * onePlusErf8(x * inverseRoot2));
    }
    if (i < count) {
        Float8 x {};
        for (std::int64_t lane = 0; i + lane < count; ++lane)
            x[lane] = values[i + lane];
        const Float8 y = 0.5f * x * onePlusErf8(x * inverseRoot2);
        for (std::int64_t lane = 0; i + lane < count; ++lane)
            values[i + lane] = y[lane];
    }
}

} // namespace Platform::Tensor
