// ElementConversion.h - converts runs of raw elements to and from float (used inside the tensor layer).
#pragma once

#include "Platform/Tensor/DType.h"

#include <cstddef>

namespace Platform::Tensor::Detail {

// Reads `count` elements of `dtype` at `source` as floats.
void convertToFloat(DType dtype, const std::byte* source, float* destination, std::size_t count);
// Writes `count` floats as elements of `dtype`. Integer types truncate toward zero and saturate.
void convertFromFloat(DType dtype, const float* source, std::byte* destination, std::size_t count);

} // namespace Platform::Tensor::Detail
