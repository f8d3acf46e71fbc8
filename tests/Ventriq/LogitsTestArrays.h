// LogitsTestArrays.h - small [1, 1, V] logits arrays, dense or padded, and what the filters forbade in them.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace Tavrin::Testing {

enum class LogitsLayout { dense, padded };

// Padding (every slot between elements of a padded array) holds this value; no filter may change it.
inline constexpr float logitsPaddingValue = 42.0f;

// Half-precision logits holding `values`; a padded array keeps every element three slots apart.
inline Platform::ModelRuntime::MLMultiArray logitsArray(const std::vector<float>& values, LogitsLayout layout)
{
    using Platform::ModelRuntime::MLMultiArray;
    using Platform::ModelRuntime::MLMultiArrayDataType;
    const auto width = std::int64_t(values.size());
    MLMultiArray logits = layout == LogitsLayout::dense
        ? MLMultiArray({ 1, 1, width }, MLMultiArrayDataType::float16)
        : MLMultiArray({ 1, 1, width }, MLMultiArrayDataType::float16, { 3 * width + 5, 3 * width + 1, 3 });
    logits.fill(logitsPaddingValue);
    logits.setFloatValues(values);
    return logits;
}

// The ids whose logit is minus infinity.
inline std::set<std::int64_t> forbiddenIds(const Platform::ModelRuntime::MLMultiArray& logits)
{
    std::set<std::int64_t> ids;
    const std::vector<float> values = logits.floatValues();
    for (std::size_t id = 0; id < values.size(); ++id) {
        if (std::isinf(values[id]) && values[id] < 0)
            ids.insert(std::int64_t(id));
    }
    return ids;
}

// Whether every storage slot that is not an element still holds logitsPaddingValue.
inline bool paddingIsUntouched(const Platform::ModelRuntime::MLMultiArray& logits)
{
    const auto storage = logits.float16Values();
    const auto stride = std::size_t(logits.strides().back());
    const auto width = std::size_t(logits.shape().back());
    for (std::size_t slot = 0; slot < storage.size(); ++slot) {
        const bool isElement = slot % stride == 0 && slot / stride < width;
        if (!isElement && float(storage[slot]) != logitsPaddingValue)
            return false;
    }
    return true;
}

// The ids [lowerBound, upperBound) as a set.
inline std::set<std::int64_t> idRange(std::int64_t lowerBound, std::int64_t upperBound)
{
    std::set<std::int64_t> ids;
    for (std::int64_t id = lowerBound; id < upperBound; ++id)
        ids.insert(id);
    return ids;
}

} // namespace Tavrin::Testing
