// ElementConversion.cpp - element conversions to and from float.
#include "Platform/Tensor/ElementConversion.h"

#include "Platform/Foundation/Half.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Platform::Tensor::Detail {
namespace {

    template <class T> T saturate(float value)
    {
        if (std::isnan(value))
            return 0;
        const double v = value;
        if (v <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (v >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }

    template <class T> void load(const std::byte* source, float* destination, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            T value;
            std::memcpy(&value, source + i * sizeof(T), sizeof(T));
            destination[i] = static_cast<float>(value);
        }
    }

    template <class T> void storeInteger(const float* source, std::byte* destination, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const T value = saturate<T>(source[i]);
            std::memcpy(destination + i * sizeof(T), &value, sizeof(T));
        }
    }

} // namespace

void convertToFloat(DType dtype, const std::byte* source, float* destination, std::size_t count)
{
    if (count == 0)
        return;
    switch (dtype) {
    case DType::f32:
        std::memcpy(destination, source, count * sizeof(float));
        return;
    case DType::f16:
        load<Foundation::Half>(source, destination, count);
        return;
    case DType::bf16:
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t bits;
            std::memcpy(&bits, source + 2 * i, 2);
            destination[i] = bfloat16ToFloat(bits);
        }
        return;
    case DType::i32:
        load<std::int32_t>(source, destination, count);
        return;
    case DType::u32:
        load<std::uint32_t>(source, destination, count);
        return;
    case DType::u8:
        load<std::uint8_t>(source, destination, count);
        return;
    case DType::boolean:
        for (std::size_t i = 0; i < count; ++i)
            destination[i] = source[i] != std::byte { 0 } ? 1.0f : 0.0f;
        return;
    }
}

void convertFromFloat(DType dtype, const float* source, std::byte* destination, std::size_t count)
{
    if (count == 0)
        return;
    switch (dtype) {
    case DType::f32:
        std::memcpy(destination, source, count * sizeof(float));
        return;
    case DType::f16:
        for (std::size_t i = 0; i < count; ++i) {
            const Foundation::Half half = static_cast<Foundation::Half>(source[i]);
            std::memcpy(destination + 2 * i, &half, 2);
        }
        return;
    case DType::bf16:
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t bits = floatToBFloat16(source[i]);
            std::memcpy(destination + 2 * i, &bits, 2);
        }
        return;
    case DType::i32:
        storeInteger<std::int32_t>(source, destination, count);
        return;
    case DType::u32:
        storeInteger<std::uint32_t>(source, destination, count);
        return;
    case DType::u8:
        storeInteger<std::uint8_t>(source, destination, count);
        return;
    case DType::boolean:
        for (std::size_t i = 0; i < count; ++i)
            destination[i] = source[i] != 0.0f ? std::byte { 1 } : std::byte { 0 };
        return;
    }
}

} // namespace Platform::Tensor::Detail
