// MLMultiArrayConversionTest.cpp - whole-array float <-> half conversions give, bit for bit, what one
// element converted through _Float16 gives (round to nearest even, subnormals, infinities, NaN).
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace Platform::ModelRuntime;

namespace {

std::uint16_t bitsOf(_Float16 value) { return std::bit_cast<std::uint16_t>(value); }
_Float16 halfOf(std::uint16_t bits) { return std::bit_cast<_Float16>(bits); }
float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Floats that probe the rounding: hand-picked edges, then for every finite half the exact midpoint to
// its upper neighbour (a tie) and the floats one step either side of it.
std::vector<float> probeFloats()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values {
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        0.1f,
        65504.0f,
        65519.996f,
        65520.0f,
        -65520.0f,
        1e6f,
        inf,
        -inf,
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        floatOf(0x7f800001),
        floatOf(0xff800001),
        floatOf(0x7fc00001),
        floatOf(0x7fa12345),
        floatOf(0x7fffffff),
        std::ldexp(1.0f, -24),
        std::ldexp(1.0f, -25),
        std::nextafter(std::ldexp(1.0f, -25), 1.0f),
        std::ldexp(3.0f, -25),
        std::ldexp(1.0f, -14),
        std::ldexp(1023.0f, -24),
        1e-40f,
        -1e-40f,
        std::numeric_limits<float>::min(),
        1.0f + std::ldexp(1.0f, -11),
        1.0f + std::ldexp(3.0f, -11),
    };
    for (std::uint32_t bits = 0; bits < 0x7bff; ++bits) { // 65504 to infinity is a hand-picked case
        for (const std::uint32_t sign : { 0u, 0x8000u }) {
            const float low = static_cast<float>(halfOf(static_cast<std::uint16_t>(bits | sign)));
            const float high = static_cast<float>(halfOf(static_cast<std::uint16_t>((bits + 1) | sign)));
            const float tie = low + (high - low) / 2; // exact: halves carry far fewer bits than floats
            values.insert(values.end(), { tie, std::nextafter(tie, -inf), std::nextafter(tie, inf) });
        }
    }
    return values;
}

void expectSameHalves(std::span<const _Float16> actual, std::span<const float> written)
{
    ASSERT_EQ(actual.size(), written.size());
    int failures = 0;
    for (std::size_t i = 0; i < written.size() && failures < 10; ++i) {
        const std::uint16_t expected = bitsOf(static_cast<_Float16>(written[i]));
        if (bitsOf(actual[i]) != expected) {
            ++failures;
            ADD_FAILURE() << "float bits 0x" << std::hex << std::bit_cast<std::uint32_t>(written[i]) << " stored as 0x"
                          << bitsOf(actual[i]) << ", one element at a time gives 0x" << expected;
        }
    }
}

} // namespace

TEST(MLMultiArrayConversion, floatsToHalvesRoundLikeOneElementAtATime)
{
    const std::vector<float> probes = probeFloats();
    MLMultiArray half({ std::int64_t(probes.size()) }, MLMultiArrayDataType::float16);
    half.setFloatValues(probes);
    expectSameHalves(half.float16Values(), probes);

    MLMultiArray floats({ std::int64_t(probes.size()) }, MLMultiArrayDataType::float32);
    floats.setFloatValues(probes);
    expectSameHalves(floats.converted(MLMultiArrayDataType::float16).float16Values(), probes);

    // Counts around one block of eight, starting on the edge cases, cover the partial tail.
    for (const std::size_t count : { 1, 5, 7, 8, 9, 15, 17, 31 }) {
        SCOPED_TRACE("count " + std::to_string(count));
        const std::span<const float> some(probes.data() + 6, count);
        MLMultiArray small({ std::int64_t(count) }, MLMultiArrayDataType::float16);
        small.setFloatValues(some);
        expectSameHalves(small.float16Values(), some);
    }
}

TEST(MLMultiArrayConversion, everyHalfWidensLikeOneElementAtATime)
{
    // All 65536 patterns plus three more, so the last block is partial.
    const std::size_t count = 65536 + 3;
    MLMultiArray half({ std::int64_t(count) }, MLMultiArrayDataType::float16);
    const std::span<_Float16> stored = half.float16Values();
    for (std::size_t i = 0; i < count; ++i)
        stored[i] = halfOf(static_cast<std::uint16_t>(i));

    const std::vector<float> widened = half.floatValues();
    const MLMultiArray converted = half.converted(MLMultiArrayDataType::float32);
    ASSERT_EQ(widened.size(), count);
    int failures = 0;
    for (std::size_t i = 0; i < count && failures < 10; ++i) {
        const float expected = static_cast<float>(stored[i]);
        for (const float actual : { widened[i], converted.float32Values()[i] }) {
            // Bit for bit, NaN payloads and the quiet bit included.
            if (std::bit_cast<std::uint32_t>(actual) != std::bit_cast<std::uint32_t>(expected)) {
                ++failures;
                ADD_FAILURE() << "half bits 0x" << std::hex << bitsOf(stored[i]) << " widened to 0x"
                              << std::bit_cast<std::uint32_t>(actual) << ", expected 0x"
                              << std::bit_cast<std::uint32_t>(expected);
            }
        }
    }
}

TEST(MLMultiArrayConversion, fillAndOtherElementTypesConvertAsOneElementWould)
{
    MLMultiArray half({ 3, 5 }, MLMultiArrayDataType::float16);
    half.fill(0.1f);
    for (const float value : half.floatValues())
        EXPECT_EQ(value, 0.0999755859375f);

    MLMultiArray integers({ 4 }, MLMultiArrayDataType::int32);
    integers.fill(-2.9f);
    EXPECT_EQ(integers.floatValues(), (std::vector<float>(4, -2.0f)));
    // 2049 is not a half: Int32 -> Float16 rounds to even (2048); Float16 -> Int32 truncates.
    integers.setFloatValues(std::vector<float> { 2049.0f, 3.0f, -7.0f, 70000.0f });
    EXPECT_EQ(integers.converted(MLMultiArrayDataType::float16).floatValues(),
        (std::vector<float> { 2048.0f, 3.0f, -7.0f, std::numeric_limits<float>::infinity() }));
    MLMultiArray halves({ 3 }, MLMultiArrayDataType::float16);
    halves.setFloatValues(std::vector<float> { 2.5f, -2.5f, 1e9f });
    const MLMultiArray truncated = halves.converted(MLMultiArrayDataType::int32);
    EXPECT_EQ(truncated.int32Values()[0], 2);
    EXPECT_EQ(truncated.int32Values()[1], -2);
    EXPECT_EQ(truncated.int32Values()[2], std::numeric_limits<std::int32_t>::max());
}
