// DType.h - element types of a Tensor and conversions between them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Platform::Tensor {

// Element type. F16 is stored as `Foundation::Half`, BF16 as the upper 16 bits of an IEEE float,
// Bool as one byte holding 0 or 1.
enum class DType { f32, f16, bf16, i32, u32, u8, boolean };

// Bytes per element.
std::size_t dtypeSize(DType dtype);
// The safetensors name of the type ("F32", "F16", "BF16", "I32", "U32", "U8", "BOOL").
std::string_view dtypeName(DType dtype);
// The type of a safetensors name; no value for names this layer does not support.
std::optional<DType> dtypeFromName(std::string_view name);
bool isFloating(DType dtype);

// Round-to-nearest-even conversion to bfloat16 bits (NaN stays NaN).
inline std::uint16_t floatToBFloat16(float value)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return static_cast<std::uint16_t>((bits >> 16) | 0x40u);
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return static_cast<std::uint16_t>(bits >> 16);
}

inline float bfloat16ToFloat(std::uint16_t bits)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

} // namespace Platform::Tensor
