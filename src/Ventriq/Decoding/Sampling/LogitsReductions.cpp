// LogitsReductions.cpp - vector arg-max and log-sum-exp over the exp of the tensor kernels.
#include "Ventriq/Decoding/Sampling/LogitsReductions.h"

#include "Platform/Foundation/Portability.h"
#include "Platform/Tensor/VectorMath.h"

#include <cmath>
#include <limits>

// Vector values stay inside this file's kernels; no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

#define LOGITS_KERNEL TAVRIN_KERNEL_CLONES_V3

namespace Ventriq::detail {

using namespace Platform::Tensor::Detail;

// Reduces a row of floats in whole vector blocks, then handles the leftover values one at a time.
// A caller that wants a log-sum-exp first finds the maximum and passes it in, because the sum is
// formed relative to it. The functions share no state; only the division writes to its input.
LOGITS_KERNEL void divideLogits(std::span<float> values, float divisor)
{
    float* x = values.data();
    const auto count = std::ptrdiff_t(values.size());
    // Rounds down to a whole number of blocks: with eight lanes, 19 values give 16 here and leave
    // 3 for the scalar loop.
    const std::ptrdiff_t vectorEnd = count - count % float8Lanes;
    for (std::ptrdiff_t i = 0; i < vectorEnd; i += float8Lanes)
        storeFloat8(x + i, loadFloat8(x + i) / divisor);
    for (std::ptrdiff_t i = vectorEnd; i < count; ++i)
        x[i] /= divisor;
}

LOGITS_KERNEL LargestLogit largestLogit(std::span<const float> values)
{
    const float* x = values.data();
    const auto count = std::ptrdiff_t(values.size());
    const std::ptrdiff_t vectorEnd = count - count % float8Lanes;
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Each lane keeps its own first maximum; NaN never compares greater.
    Float8 best = broadcastFloat8(minusInfinity);
    Int8 bestIndex {};
    Int8 index;
    for (int lane = 0; lane < float8Lanes; ++lane)
        index[lane] = lane;
    for (std::ptrdiff_t i = 0; i < vectorEnd; i += float8Lanes) {
        const Float8 v = loadFloat8(x + i);
        // The comparison yields a mask per lane, so value and position are replaced together and
        // only by a strictly greater value.
        const Int8 greater = v > best;
        best = greater ? v : best;
        bestIndex = greater ? index : bestIndex;
        index += float8Lanes;
    }
    LargestLogit largest { 0, minusInfinity };
    for (int lane = 0; lane < float8Lanes; ++lane) {
        // Lane order is not position order, so ties need the index test. With equal maxima at
        // positions 3 and 8, lane 0 offers 8 first, then lane 3 offers 3 and wins.
        const auto at = std::size_t(bestIndex[lane]);
        if (best[lane] > largest.value
            || (best[lane] == largest.value && best[lane] > minusInfinity && at < largest.index))
            largest = { at, best[lane] };
    }
    // The tail comes after every vector position, so an equal value there never wins.
    for (std::ptrdiff_t i = vectorEnd; i < count; ++i) {
        if (x[i] > largest.value)
            largest = { std::size_t(i), x[i] };
    }
    return largest;
}

LOGITS_KERNEL double logSumExp(std::span<const float> values, float maximum)
{
    if (std::isnan(maximum))
        return maximum;
    // An infinite maximum must leave here, because infinity minus infinity in the loops below
    // would give NaN.
    if (!std::isfinite(maximum))
        return maximum < 0 ? maximum : std::numeric_limits<double>::infinity();
    const float* x = values.data();
    const auto count = std::ptrdiff_t(values.size());
    const std::ptrdiff_t vectorEnd = count - count % float8Lanes;
    Float8 sumLanes {};
    // Subtracting the maximum keeps each exponent at or below 0, so the exponential cannot
    // overflow. Two logits of 100 sum to 2 here and give 100 + ln 2, about 100.69, though e^100
    // itself does not fit a 32-bit float.
    for (std::ptrdiff_t i = 0; i < vectorEnd; i += float8Lanes)
        sumLanes += exp8(loadFloat8(x + i) - maximum);
    double sum = 0;
    for (int lane = 0; lane < float8Lanes; ++lane)
        sum += sumLanes[lane];
    for (std::ptrdiff_t i = vectorEnd; i < count; ++i) {
        // The leftovers go through the same vector exponential as the blocks, one value in lane 0,
        // so no second exp implementation enters the sum.
        Float8 tail {};
        tail[0] = x[i] - maximum;
        sum += exp8(tail)[0];
    }
    return double(maximum) + std::log(sum);
}

} // namespace Ventriq::detail
