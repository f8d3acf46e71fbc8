// IndexOfMaxFloat16.h - the largest of the first values of a half-precision multi-array.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstddef>
#include <span>

namespace ParakeetASR {

// Index of the largest of the first `count` values of `array` (Float16, at least `count` elements,
// `count` >= 1). Equal values keep the lowest index; NaN never wins over an earlier value. With
// `count` >= 17 and a scratch buffer of at least `count` floats, the values are widened into it in one
// vectorised pass first; otherwise they are scanned one by one. Stops the program when the array is too
// short or not Float16.
std::size_t indexOfMaxFloat16(
    const Platform::ModelRuntime::MLMultiArray& array, std::size_t count, std::span<float> scratch = {});

} // namespace ParakeetASR
