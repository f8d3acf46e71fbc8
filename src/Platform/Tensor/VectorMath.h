// VectorMath.h - exp and erf over eight floats at once, for the row kernels (softmax, GELU); exp also at any
// width, for the attention kernels.
//
// GCC vector extensions: each kernel that includes this is compiled once per instruction set (target
// clones), and these inline helpers take that clone's registers. Accuracy: exp within 2 ulp over
// [-87, 88] (0 below, clamped above); erf within 1.5e-7 absolute.
#pragma once

#include <cstring>

// The helpers are always inlined, so passing vectors by value never meets a calling convention.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Platform::Tensor::Detail {

typedef float Float8 __attribute__((vector_size(32)));
typedef int Int8 __attribute__((vector_size(32)));
inline constexpr int float8Lanes = 8;

__attribute__((always_inline)) inline Float8 loadFloat8(const float* values)
{
    Float8 lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

__attribute__((always_inline)) inline void storeFloat8(float* values, Float8 lanes)
{
    std::memcpy(values, &lanes, sizeof lanes);
}

__attribute__((always_inline)) inline Float8 broadcastFloat8(float value) { return Float8 {} + value; }

// x, already clamped to [-88, 88], replaced by e^x, at any vector width: x = n ln 2 + r with |r| <= ln 2 / 2, a
// degree-6 polynomial for e^r, 2^n through the exponent bits (exactly 0 at n = -127). `Ints` is `Floats`' integer
// twin. In place, so no vector crosses a call boundary the caller's instruction set would have to agree with.
template <class Floats, class Ints> __attribute__((always_inline)) inline void expInPlace(Floats& x)
{
    const Floats scaled = x * 1.44269504088896341f;
    // Round to nearest through the float mantissa (|scaled| < 2^22).
    const Floats n = (scaled + 12582912.0f) - 12582912.0f;
    Floats r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    Floats p = Floats {} + 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * (r * r) + r + 1.0f;
    const Ints exponent = (__builtin_convertvector(n, Ints) + 127) << 23;
    x = p * (Floats)exponent;
}

// e^x; 0 below -87.
__attribute__((always_inline)) inline Float8 exp8(Float8 x)
{
    // Clamped on both sides so the exponent arithmetic stays in range; tiny inputs give 0 at the end.
    Float8 clamped = x > 88.0f ? broadcastFloat8(88.0f) : x;
    clamped = clamped < -88.0f ? broadcastFloat8(-88.0f) : clamped;
    expInPlace<Float8, Int8>(clamped);
    return x < -87.0f ? Float8 {} : clamped;
}

// 1 + erf(x), computed without cancellation for negative x (erfc of |x|).
__attribute__((always_inline)) inline Float8 onePlusErf8(Float8 x)
{
    const Float8 a = x < 0.0f ? -x : x;
    const Float8 t = 1.0f / (1.0f + 0.3275911f * a);
    Float8 poly = broadcastFloat8(1.061405429f);
    poly = poly * t - 1.453152027f;
    poly = poly * t + 1.421413741f;
    poly = poly * t - 0.284496736f;
    poly = poly * t + 0.254829592f;
    const Float8 complement = poly * t * exp8(-(a * a)); // erfc(|x|)
    return x < 0.0f ? complement : 2.0f - complement;
}

} // namespace Platform::Tensor::Detail

#pragma GCC diagnostic pop
