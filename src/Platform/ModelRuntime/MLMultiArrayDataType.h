// MLMultiArrayDataType.h - element types a multi-array can hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace Platform::ModelRuntime {

enum class MLMultiArrayDataType {
    float16,
    float32,
    int32,
};

// Bytes of one element.
constexpr std::size_t elementSize(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        return 2;
    case MLMultiArrayDataType::float32:
    case MLMultiArrayDataType::int32:
        return 4;
    }
    return 0;
}

// The spelling used in model.json: "float16", "float32", "int32".
constexpr std::string_view dataTypeName(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        return "float16";
    case MLMultiArrayDataType::float32:
        return "float32";
    case MLMultiArrayDataType::int32:
        return "int32";
    }
    return "";
}

// Parses the model.json spelling; no value for any other text.
constexpr std::optional<MLMultiArrayDataType> dataTypeFromName(std::string_view name)
{
    if (name == "float16")
        return MLMultiArrayDataType::float16;
    if (name == "float32")
        return MLMultiArrayDataType::float32;
    if (name == "int32")
        return MLMultiArrayDataType::int32;
    return std::nullopt;
}

} // namespace Platform::ModelRuntime
