// MLMultiArray.cpp - dense multi-array storage and element conversions.
#include "Platform/ModelRuntime/MLMultiArray.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLModelError.h"

#include <cmath>
#include <limits>
#include <string>

namespace Platform::ModelRuntime {

namespace {

std::int32_t toInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

} // namespace

MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
    : m_shape(std::move(shape))
    , m_dataType(dataType)
{
    if (m_shape.empty())
        throw MLModelError(MLModelError::Kind::Generic, "A multi-array needs at least one dimension");
    std::int64_t count = 1;
    for (std::int64_t dimension : m_shape) {
        if (dimension < 1)
            throw MLModelError(MLModelError::Kind::Generic,
                "Multi-array shape " + describeShape(m_shape) + " has a dimension below 1");
        if (dimension > kMaxElementCount / count)
            throw MLModelError(MLModelError::Kind::Generic,
                "Multi-array shape " + describeShape(m_shape) + " holds too many elements");
        count *= dimension;
    }
    m_count = static_cast<std::size_t>(count);
    m_strides.assign(m_shape.size(), 1);
    for (std::size_t i = m_shape.size() - 1; i > 0; --i)
        m_strides[i - 1] = m_strides[i] * m_shape[i];
    switch (m_dataType) {
    case MLMultiArrayDataType::Float16:
        m_storage = std::vector<_Float16>(m_count, _Float16(0));
        break;
    case MLMultiArrayDataType::Float32:
        m_storage = std::vector<float>(m_count, 0.0f);
        break;
    case MLMultiArrayDataType::Int32:
        m_storage = std::vector<std::int32_t>(m_count, 0);
        break;
    }
}

std::string MLMultiArray::describeShape(std::span<const std::int64_t> shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

std::size_t MLMultiArray::linearIndex(std::span<const std::int64_t> indices) const
{
    TAVRIN_INVARIANT(indices.size() == m_shape.size(), "MLMultiArray::linearIndex: wrong number of indices");
    std::int64_t index = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        TAVRIN_INVARIANT(indices[i] >= 0 && indices[i] < m_shape[i], "MLMultiArray::linearIndex: index out of range");
        index += indices[i] * m_strides[i];
    }
    return static_cast<std::size_t>(index);
}

float MLMultiArray::floatValue(std::size_t index) const
{
    TAVRIN_INVARIANT(index < m_count, "MLMultiArray::floatValue: index out of range");
    return std::visit([index](const auto& values) { return static_cast<float>(values[index]); }, m_storage);
}

void MLMultiArray::setFloatValue(std::size_t index, float value)
{
    TAVRIN_INVARIANT(index < m_count, "MLMultiArray::setFloatValue: index out of range");
    switch (m_dataType) {
    case MLMultiArrayDataType::Float16:
        std::get<std::vector<_Float16>>(m_storage)[index] = static_cast<_Float16>(value);
        return;
    case MLMultiArrayDataType::Float32:
        std::get<std::vector<float>>(m_storage)[index] = value;
        return;
    case MLMultiArrayDataType::Int32:
        std::get<std::vector<std::int32_t>>(m_storage)[index] = toInt32(value);
        return;
    }
}

void MLMultiArray::setFloatValues(std::span<const float> values)
{
    TAVRIN_INVARIANT(values.size() == m_count, "MLMultiArray::setFloatValues: element count differs");
    for (std::size_t i = 0; i < values.size(); ++i)
        setFloatValue(i, values[i]);
}

std::vector<float> MLMultiArray::floatValues() const
{
    std::vector<float> values(m_count);
    for (std::size_t i = 0; i < m_count; ++i)
        values[i] = floatValue(i);
    return values;
}

void MLMultiArray::fill(float value)
{
    for (std::size_t i = 0; i < m_count; ++i)
        setFloatValue(i, value);
}

std::span<_Float16> MLMultiArray::float16Values()
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::Float16, "MLMultiArray::float16Values: not a Float16 array");
    return std::get<std::vector<_Float16>>(m_storage);
}

std::span<const _Float16> MLMultiArray::float16Values() const
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::Float16, "MLMultiArray::float16Values: not a Float16 array");
    return std::get<std::vector<_Float16>>(m_storage);
}

std::span<float> MLMultiArray::float32Values()
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::Float32, "MLMultiArray::float32Values: not a Float32 array");
    return std::get<std::vector<float>>(m_storage);
}

std::span<const float> MLMultiArray::float32Values() const
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::Float32, "MLMultiArray::float32Values: not a Float32 array");
    return std::get<std::vector<float>>(m_storage);
}

std::span<std::int32_t> MLMultiArray::int32Values()
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::Int32, "MLMultiArray::int32Values: not an Int32 array");
    return std::get<std::vector<std::int32_t>>(m_storage);
}

std::span<const std::int32_t> MLMultiArray::int32Values() const
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::Int32, "MLMultiArray::int32Values: not an Int32 array");
    return std::get<std::vector<std::int32_t>>(m_storage);
}

const void* MLMultiArray::dataPointer() const
{
    return std::visit([](const auto& values) { return static_cast<const void*>(values.data()); }, m_storage);
}

void* MLMultiArray::mutableDataPointer()
{
    return std::visit([](auto& values) { return static_cast<void*>(values.data()); }, m_storage);
}

MLMultiArray MLMultiArray::converted(MLMultiArrayDataType dataType) const
{
    if (dataType == m_dataType)
        return *this;
    MLMultiArray result(m_shape, dataType);
    for (std::size_t i = 0; i < m_count; ++i)
        result.setFloatValue(i, floatValue(i));
    return result;
}

} // namespace Platform::ModelRuntime
