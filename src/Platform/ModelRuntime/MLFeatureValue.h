// MLFeatureValue.h - one named input or output of a model: here always a multi-array.
//
// A plain value (copies are deep); a default-constructed value is of type Invalid.
#pragma once

#include "Platform/ModelRuntime/MLFeatureType.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <optional>

namespace Platform::ModelRuntime {

class MLFeatureValue {
public:
    MLFeatureValue() = default;
    explicit MLFeatureValue(MLMultiArray multiArray)
        : m_multiArray(std::move(multiArray))
    {
    }

    MLFeatureType type() const { return m_multiArray ? MLFeatureType::multiArray : MLFeatureType::invalid; }
    // The multi-array, or nullptr when the value holds none. Valid while this value lives unchanged.
    const MLMultiArray* multiArrayValue() const { return m_multiArray ? &*m_multiArray : nullptr; }
    // The same for writing in place, so a caller can refill an input between predictions without
    // building a new value.
    MLMultiArray* mutableMultiArrayValue() { return m_multiArray ? &*m_multiArray : nullptr; }

private:
    std::optional<MLMultiArray> m_multiArray;
};

} // namespace Platform::ModelRuntime
