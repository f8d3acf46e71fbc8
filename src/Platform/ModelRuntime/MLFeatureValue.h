// MLFeatureValue.h - one named input or output of a model: here always a multi-array.
//
// A plain value (copies are deep); a default-constructed value is of type Invalid. A value made over a
// shared array reads and writes that very array, so a large input the caller keeps (a decoder's
// key-value cache) reaches the model without a copy; copying such a value still copies the array.
#pragma once

#include "Platform/ModelRuntime/MLFeatureType.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <memory>

namespace Platform::ModelRuntime {

class MLFeatureValue {
public:
    MLFeatureValue() = default;
    explicit MLFeatureValue(MLMultiArray multiArray)
        : m_multiArray(std::make_shared<MLMultiArray>(std::move(multiArray)))
    {
    }
    // Shares the caller's array (a null pointer gives an Invalid value). The caller must not change the
    // array while a prediction reads it.
    explicit MLFeatureValue(std::shared_ptr<MLMultiArray> sharedMultiArray)
        : m_multiArray(std::move(sharedMultiArray))
    {
    }

    MLFeatureValue(const MLFeatureValue& other)
        : m_multiArray(other.copiedArray())
    {
    }
    MLFeatureValue& operator=(const MLFeatureValue& other)
    {
        if (this != &other)
            m_multiArray = other.copiedArray();
        return *this;
    }
    MLFeatureValue(MLFeatureValue&&) noexcept = default;
    MLFeatureValue& operator=(MLFeatureValue&&) noexcept = default;

    MLFeatureType type() const { return m_multiArray ? MLFeatureType::multiArray : MLFeatureType::invalid; }
    // The multi-array, or nullptr when the value holds none. Valid while this value lives unchanged.
    const MLMultiArray* multiArrayValue() const { return m_multiArray.get(); }
    // The same for writing in place, so a caller can refill an input between predictions without
    // building a new value.
    MLMultiArray* mutableMultiArrayValue() { return m_multiArray.get(); }

private:
    std::shared_ptr<MLMultiArray> copiedArray() const
    {
        return m_multiArray ? std::make_shared<MLMultiArray>(*m_multiArray) : nullptr;
    }

    std::shared_ptr<MLMultiArray> m_multiArray;
};

} // namespace Platform::ModelRuntime
