// RowKernels.cpp - eight floats at a time with GCC vector extensions; each function is cloned for
// x86-64-v3 beside the baseline (Platform/Foundation/Portability.h), so the same source takes AVX2 and FMA
// where the processor has them.
#include "ParakeetASR/Networks/RowKernels.h"

#include "Platform/Foundation/Portability.h"
#include "Platform/Tensor/VectorMath.h"

#include <algorithm>
#include <cmath>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace ParakeetASR::Networks::detail {

using Platform::Tensor::Detail::broadcastFloat8;
using Platform::Tensor::Detail::exp8;
using Platform::Tensor::Detail::Float8;
using Platform::Tensor::Detail::float8Lanes;
using Platform::Tensor::Detail::loadFloat8;
using Platform::Tensor::Detail::storeFloat8;

namespace {

    __attribute__((always_inline)) inline Float8 sigmoid8(Float8 x) { return 1.0f / (1.0f + exp8(-x)); }

    float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

} // namespace

TAVRIN_KERNEL_CLONES_V3 void swishInPlace(float* values, std::size_t count)
{
    std::size_t i = 0;
    for (; i + float8Lanes <= count; i += float8Lanes) {
        const Float8 x = loadFloat8(values + i);
        storeFloat8(values + i, x * sigmoid8(x));
    }
    for (; i < count; ++i)
        values[i] = values[i] * sigmoid(values[i]);
}

TAVRIN_KERNEL_CLONES_V3 void gatedLinear(const float* in, int width, float* out)
{
    int c = 0;
    for (; c + float8Lanes <= width; c += float8Lanes)
        storeFloat8(out + c, loadFloat8(in + c) * sigmoid8(loadFloat8(in + width + c)));
    for (; c < width; ++c)
        out[c] = in[c] * sigmoid(in[width + c]);
}

TAVRIN_KERNEL_CLONES_V3 void layerNorm(
    const float* row, int width, const float* scale, const float* shift, float epsilon, float* out)
{
    Float8 partial {};
    int i = 0;
    for (; i + float8Lanes <= width; i += float8Lanes)
        partial += loadFloat8(row + i);
    float sum = 0;
    for (int l = 0; l < float8Lanes; ++l)
        sum += partial[l];
    for (; i < width; ++i)
        sum += row[i];
    const float mean = sum / static_cast<float>(width);
    Float8 squares8 {};
    i = 0;
    for (; i + float8Lanes <= width; i += float8Lanes) {
        const Float8 centred = loadFloat8(row + i) - mean;
        squares8 += centred * centred;
    }
    float squares = 0;
    for (int l = 0; l < float8Lanes; ++l)
        squares += squares8[l];
    for (; i < width; ++i)
        squares += (row[i] - mean) * (row[i] - mean);
    const float inverse = 1.0f / std::sqrt(squares / static_cast<float>(width) + epsilon);
    i = 0;
    for (; i + float8Lanes <= width; i += float8Lanes)
        storeFloat8(out + i, (loadFloat8(row + i) - mean) * inverse * loadFloat8(scale + i) + loadFloat8(shift + i));
    for (; i < width; ++i)
        out[i] = (row[i] - mean) * inverse * scale[i] + shift[i];
}

TAVRIN_KERNEL_CLONES_V3 void addScaled(float* out, const float* add, float factor, std::size_t count)
{
    const Float8 f = broadcastFloat8(factor);
    std::size_t i = 0;
    for (; i + float8Lanes <= count; i += float8Lanes)
        storeFloat8(out + i, loadFloat8(out + i) + f * loadFloat8(add + i));
    for (; i < count; ++i)
        out[i] += factor * add[i];
}

TAVRIN_KERNEL_CLONES_V3 void multiplyAdd(float* out, const float* in, const float* weights, std::size_t count)
{
    std::size_t i = 0;
    for (; i + float8Lanes <= count; i += float8Lanes)
        storeFloat8(out + i, loadFloat8(out + i) + loadFloat8(in + i) * loadFloat8(weights + i));
    for (; i < count; ++i)
        out[i] += in[i] * weights[i];
}

TAVRIN_KERNEL_CLONES_V3 void reluInPlace(float* values, std::size_t count)
{
    std::size_t i = 0;
    for (; i + float8Lanes <= count; i += float8Lanes) {
        const Float8 x = loadFloat8(values + i);
        storeFloat8(values + i, x > 0.0f ? x : Float8 {});
    }
    for (; i < count; ++i)
        values[i] = std::max(values[i], 0.0f);
}

} // namespace ParakeetASR::Networks::detail
