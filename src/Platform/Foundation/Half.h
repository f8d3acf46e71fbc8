// Half.h - the IEEE binary16 ("half") element type of tensors and model arrays.
//
// Compilers that have `_Float16` (gcc on x86-64, newer clang) use it as it is, so arithmetic and
// conversions are the compiler's own. Older clang has no `_Float16` on x86-64: there `Half` is a 16-bit
// stand-in with the same bits, converting to and from float with round-to-nearest-even, so the parsers
// and their fuzzers build with it. The conversions below are the stand-in's and are checked against the
// native type wherever both exist.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace Platform::Foundation {

namespace detail {

    // The float a binary16 bit pattern stands for (exact: every half is a float). NaNs stay NaNs (quiet).
    constexpr float floatFromHalfBits(std::uint16_t half)
    {
        const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
        const std::uint32_t exponent = (half >> 10) & 0x1Fu;
        std::uint32_t mantissa = half & 0x3FFu;
        if (exponent == 0x1F)
            return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13) | (mantissa ? 0x00400000u : 0u));
        if (exponent != 0)
            return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
        if (mantissa == 0)
            return std::bit_cast<float>(sign);
        // Subnormal: normalise into a float's wider exponent range.
        std::uint32_t floatExponent = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --floatExponent;
        }
        return std::bit_cast<float>(sign | (floatExponent << 23) | ((mantissa & 0x3FFu) << 13));
    }

    // The binary16 bit pattern nearest to `value` (ties to even); beyond the range it is an infinity.
    constexpr std::uint16_t halfBitsFromFloat(float value)
    {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
        bits &= 0x7FFFFFFFu;
        if (bits >= 0x7F800000u) // infinity or NaN
            return sign | 0x7C00u | (bits > 0x7F800000u ? 0x200u | ((bits >> 13) & 0x3FFu) : 0u);
        if (bits >= 0x477FF000u) // 65520 and above round past the largest half
            return sign | 0x7C00u;
        if (bits >= 0x38800000u) { // normal halves
            std::uint32_t half = (bits - 0x38000000u) >> 13;
            const std::uint32_t rest = bits & 0x1FFFu;
            if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
                ++half;
            return static_cast<std::uint16_t>(sign | half);
        }
        // Subnormal halves (and zero): units of 2^-24.
        const std::uint32_t exponent = bits >> 23;
        const std::uint32_t shift = 126 - exponent;
        if (shift >= 25)
            return sign;
        const std::uint32_t mantissa = (bits & 0x7FFFFFu) | (exponent ? 0x800000u : 0u);
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }

    // Stand-in for compilers without `_Float16`: the same 16 bits, arithmetic in float.
    struct HalfBits {
        std::uint16_t bits = 0;

        constexpr HalfBits() = default;
        template <class T>
        requires std::is_arithmetic_v<T>
        constexpr HalfBits(T value) // NOLINT(google-explicit-constructor): behaves like a built-in float type
            : bits(halfBitsFromFloat(static_cast<float>(value)))
        {
        }
        constexpr operator float() const { return floatFromHalfBits(bits); }
    };

} // namespace detail

#if defined(__FLT16_MAX__)
using Half = _Float16;
#else
using Half = detail::HalfBits;
#endif

static_assert(sizeof(Half) == 2 && std::is_trivially_copyable_v<Half>);

} // namespace Platform::Foundation
