// HalfTest.cpp - the half stand-in's conversions give the compiler's native half bit for bit, so code built
// where there is no native half reads and writes the same numbers.
#include "Platform/Foundation/Half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#if defined(__FLT16_MAX__)

namespace {

using Platform::Foundation::detail::floatFromHalfBits;
using Platform::Foundation::detail::halfBitsFromFloat;

std::uint16_t nativeBits(float value) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(value)); }

TEST(Half, IsTheNativeTypeWhereTheCompilerHasOne)
{
    EXPECT_TRUE((std::is_same_v<Platform::Foundation::Half, _Float16>));
}

TEST(Half, WidensEveryHalfToTheSameFloatAsTheNativeType)
{
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const float native = static_cast<float>(std::bit_cast<_Float16>(static_cast<std::uint16_t>(bits)));
        const float ours = floatFromHalfBits(static_cast<std::uint16_t>(bits));
        if (std::isnan(native)) {
            ASSERT_TRUE(std::isnan(ours)) << std::hex << bits;
            ASSERT_EQ(std::signbit(native), std::signbit(ours)) << std::hex << bits;
        } else {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(native), std::bit_cast<std::uint32_t>(ours)) << std::hex << bits;
        }
    }
}

TEST(Half, RoundsFloatsAtAndAroundEveryHalfwayPointAsTheNativeTypeDoes)
{
    // Each finite half, the midpoint to its successor, and the floats one step either side of both:
    // the places where round-to-nearest-even can go wrong (ties, subnormals, overflow to infinity).
    for (std::uint32_t bits = 0; bits < 0x7C00; ++bits) {
        const float low = floatFromHalfBits(static_cast<std::uint16_t>(bits));
        const float high = bits + 1 < 0x7C00 ? floatFromHalfBits(static_cast<std::uint16_t>(bits + 1)) : 65536.0f;
        const float middle = low + (high - low) / 2;
        for (float value : { low, middle }) {
            for (float probe : { std::nextafter(value, -1.0f), value, std::nextafter(value, 1e9f) }) {
                ASSERT_EQ(halfBitsFromFloat(probe), nativeBits(probe)) << probe;
                ASSERT_EQ(halfBitsFromFloat(-probe), nativeBits(-probe)) << -probe;
            }
        }
    }
}

TEST(Half, RoundsArbitraryFloatsAsTheNativeTypeDoes)
{
    std::mt19937 random(16);
    for (int i = 0; i < 200'000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(floatFromHalfBits(halfBitsFromFloat(value))));
            continue;
        }
        ASSERT_EQ(halfBitsFromFloat(value), nativeBits(value)) << value;
    }
    for (float special : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
             std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 0.0f, -0.0f })
        EXPECT_EQ(halfBitsFromFloat(special), nativeBits(special)) << special;
}

} // namespace

#else
#error "These tests compare the stand-in with a native half type; build them with a compiler that has one."
#endif
