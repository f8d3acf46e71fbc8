// MultiArrayUtilities.h - creating, addressing and filling the model runtime's multi-arrays.
//
// The functions touch only the array they are given: two threads must not write one array at once.
// Indexes and strides count elements; strides are the array's own unless given, so padded arrays are
// addressed correctly.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace CorvaneCore {

namespace detail {
    // The array as the runtime creates it; 16-bit float arrays are checked against their pixel buffer
    // first (throws MLMultiArrayCreationError), other types throw the runtime's MLModelError.
    Platform::ModelRuntime::MLMultiArray createMultiArray(
        std::vector<std::int64_t> shape, Platform::ModelRuntime::MLMultiArrayDataType dataType);
    void fillContents(Platform::ModelRuntime::MLMultiArray& array, float value);
} // namespace detail

// A multi-array of `shape` and `dataType`, filled with `initialValue` only when its type is exactly the
// element type (_Float16 for float16, float for float32, std::int32_t for int32); any other value type
// leaves the contents as created (zero). Throws MLMultiArrayCreationError (pixelBufferFailed) for a
// 16-bit float array without a pixel buffer (an empty shape), and the runtime's MLModelError for the
// other types' bad shapes.
template <class Value>
Platform::ModelRuntime::MLMultiArray makeMultiArray(
    std::vector<std::int64_t> shape, Platform::ModelRuntime::MLMultiArrayDataType dataType, Value initialValue)
{
    using Platform::ModelRuntime::MLMultiArrayDataType;
    Platform::ModelRuntime::MLMultiArray array = detail::createMultiArray(std::move(shape), dataType);
    const bool matches = (std::is_same_v<Value, _Float16> && dataType == MLMultiArrayDataType::float16)
        || (std::is_same_v<Value, float> && dataType == MLMultiArrayDataType::float32)
        || (std::is_same_v<Value, std::int32_t> && dataType == MLMultiArrayDataType::int32);
    if constexpr (std::is_arithmetic_v<Value> || std::is_same_v<Value, _Float16>) {
        if (matches)
            detail::fillContents(array, static_cast<float>(initialValue));
    }
    return array;
}

// A 32-bit integer array of `rank` dimensions, all 1 but the last, which holds the tokens in order.
// A rank below 1 or an id outside 32 bits is a broken invariant. Throws the runtime's MLModelError
// for an empty token list.
Platform::ModelRuntime::MLMultiArray makeInt32MultiArray(std::span<const std::int64_t> tokens, std::size_t rank = 1);

// Σ index[i] × strides[i] over the positions both lists have; the array's own strides when none are
// given. Never fails (nothing is checked against the shape).
std::int64_t linearOffset(const Platform::ModelRuntime::MLMultiArray& array, std::span<const std::int64_t> index,
    std::optional<std::span<const std::int64_t>> strides = std::nullopt);

// Stores `value` at every index, in order, through the array's strides. The value's type must be the
// element type and every index inside the shape (broken invariants otherwise).
void fill(
    Platform::ModelRuntime::MLMultiArray& array, std::span<const std::vector<std::int64_t>> indexes, _Float16 value);
void fill(Platform::ModelRuntime::MLMultiArray& array, std::span<const std::vector<std::int64_t>> indexes, float value);
void fill(Platform::ModelRuntime::MLMultiArray& array, std::span<const std::vector<std::int64_t>> indexes,
    std::int32_t value);

// Stores `value` at positions [lowerBound, upperBound) of the last axis of a 16-bit float array of shape
// [1, 1, N], through its last stride. The range is clipped to [0, N), so nothing lands outside the
// array; an empty range writes nothing. Another shape or type is a broken invariant.
void fillLastAxis(
    Platform::ModelRuntime::MLMultiArray& array, std::int64_t lowerBound, std::int64_t upperBound, _Float16 value);

} // namespace CorvaneCore
