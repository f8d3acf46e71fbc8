// LogitsAccess.h - reading and forbidding tokens along the last axis of a [1, 1, V] logits array.
//
// Every access goes through the array's strides, so padded arrays are read and written correctly, and
// ids outside [0, V) are never touched. The caller owns the array; one thread at a time.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstdint>
#include <vector>

namespace Ventriq::detail {

// The V values of the last axis widened to 32-bit floats, into `values` (resized).
void readLastAxis(const Platform::ModelRuntime::MLMultiArray& logits, std::vector<float>& values);

// Minus infinity at every [0, 0, id] of `indexes` (ids known to be ≥ 0) whose id lies below V;
// `largestId` is the largest id among them, so the common case writes them all in one pass.
void forbidIndexes(Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::vector<std::int64_t>>& indexes,
    std::int64_t largestId);

// Minus infinity at ids [lowerBound, upperBound) of the last axis, clipped to [0, V).
void forbidRange(Platform::ModelRuntime::MLMultiArray& logits, std::int64_t lowerBound, std::int64_t upperBound);

} // namespace Ventriq::detail
