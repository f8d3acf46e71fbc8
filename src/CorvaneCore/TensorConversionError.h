// TensorConversionError.h - a tensor whose scalar type cannot be read back as the caller asked.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace CorvaneCore {

class TensorConversionError : public std::runtime_error {
public:
    // "Unsupported scalar type: " followed by the type's name.
    explicit TensorConversionError(std::string_view scalarTypeName)
        : std::runtime_error("Unsupported scalar type: " + std::string(scalarTypeName))
    {
    }
};

} // namespace CorvaneCore
