/*
 * Checks how arrays are created, addressed and filled, above all when their elements do not lie
 * next to each other in memory. A padded row is the recurring input: its logical values are
 * compared through floatValues and its raw slots through storageOf, so a write into the padding
 * would show. The offset computation covers the index and stride arithmetic on its own, and the
 * fill tests check the slots that are written.
 */
#include "CorvaneCore/MultiArrayUtilities.h"

#include "CorvaneCore/Float16PixelBuffer.h"
#include "CorvaneCore/MLMultiArrayCreationError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CorvaneCore;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

// Returns every slot in memory order, padding included, where floatValues gives the logical
// elements alone.
std::vector<float> storageOf(const MLMultiArray& array)
{
    return std::vector<float>(array.float16Values().begin(), array.float16Values().end());
}

// A [1, 1, 4] logits row whose elements sit two apart, as a runtime with aligned rows hands it back.
MLMultiArray paddedLogits()
{
    // With a last stride of 2, element i sits in slot 2i. The values 1, 2, 3, 4 land in slots 0,
    // 2, 4 and 6 of eight, and the slots between them hold 0.
    MLMultiArray array({ 1, 1, 4 }, MLMultiArrayDataType::float16, { 8, 8, 2 });
    array.setFloatValues(std::vector<float> { 1, 2, 3, 4 });
    return array;
}

} // namespace

// A value of another type is not converted and raises no error: the array keeps its shape and is
// filled with zeros. So 1.0, a double, leaves a float16 array at 0.
TEST(MultiArrayUtilities, anInitialValueFillsTheArrayOnlyWhenItsTypeIsTheElementType)
{
    struct Case {
        const char* what;
        MLMultiArray array;
        float expected;
    };
    // The first row expects 0.199951171875 because 0.2 has no exact half-precision form; the
    // nearest one is 1638/8192.
    const Case cases[] = {
        { "half into float16", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::float16, _Float16(0.2f)),
            0.199951171875f },
        { "float into float32", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::float32, 0.2f), 0.2f },
        { "int32 into int32", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::int32, std::int32_t(-7)), -7.0f },
        { "double into float16", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::float16, 1.0), 0.0f },
        { "float into float16", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::float16, 1.0f), 0.0f },
        { "int64 into int32", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::int32, std::int64_t(3)), 0.0f },
        { "text into float32", makeMultiArray({ 1, 4 }, MLMultiArrayDataType::float32, "1"), 0.0f },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.array.shape(), (std::vector<std::int64_t> { 1, 4 })) << c.what;
        EXPECT_EQ(c.array.floatValues(), std::vector<float>(4, c.expected)) << c.what;
    }
}

// The last dimension becomes the width and the product of the others the height: 2x3x5 gives 5
// wide and 2 * 3 = 6 high. A single dimension of 7 gives height 1, and an empty shape has no width
// and so no buffer.
TEST(MultiArrayUtilities, aFloat16ArrayNeedsAPixelBufferFiveWideAndSixHighForShape2x3x5)
{
    EXPECT_EQ(makeFloat16PixelBuffer(std::vector<std::int64_t> { 2, 3, 5 }), (Float16PixelBuffer { 5, 6 }));
    EXPECT_EQ(makeFloat16PixelBuffer(std::vector<std::int64_t> { 7 }), (Float16PixelBuffer { 7, 1 }));
    EXPECT_FALSE(makeFloat16PixelBuffer(std::vector<std::int64_t> {}));

    try {
        // Without dimensions no pixel buffer can be made, and for float16 that surfaces as an
        // exception, not as an empty array.
        makeMultiArray({}, MLMultiArrayDataType::float16, _Float16(0));
        ADD_FAILURE() << "an empty float16 shape made an array";
    } catch (const MLMultiArrayCreationError& error) {
        EXPECT_EQ(error, MLMultiArrayCreationError(MLMultiArrayCreationError::Kind::pixelBufferFailed));
        EXPECT_STREQ(error.what(), "Failed to create IOSurface-backed pixel buffer for MLMultiArray");
    }
}

TEST(MultiArrayUtilities, tokenArraysHaveTheTokensAlongTheirLastAxis)
{
    const std::vector<std::int64_t> tokens = { 7, 9 };
    MLMultiArray flat = makeInt32MultiArray(tokens);
    EXPECT_EQ(flat.shape(), (std::vector<std::int64_t> { 2 }));
    EXPECT_EQ(flat.dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(flat.floatValues(), (std::vector<float> { 7, 9 }));

    // Rank 3 puts ones before the token count, so two tokens give [1, 1, 2]. Without a rank the
    // array has one dimension.
    MLMultiArray ranked = makeInt32MultiArray(tokens, 3);
    EXPECT_EQ(ranked.shape(), (std::vector<std::int64_t> { 1, 1, 2 }));
    EXPECT_EQ(ranked.floatValues(), (std::vector<float> { 7, 9 }));
}

// Positions that one list lacks are ignored: index {1, 2} with strides {10, 1, 1} gives 1 * 10 + 2
// * 1 = 12. Without strides the array's own {8, 8, 2} apply, so {0, 0, 3} gives 3 * 2 = 6.
TEST(MultiArrayUtilities, linearOffsetSumsIndexTimesStrideOverThePositionsBothListsHave)
{
    const MLMultiArray padded = paddedLogits();
    struct Case {
        std::vector<std::int64_t> index;
        std::optional<std::vector<std::int64_t>> strides;
        std::int64_t offset;
    };
    // Index 7 lies past the row of four and is still computed: the function does arithmetic and no
    // bounds check.
    const Case cases[] = {
        { { 0, 0, 7 }, std::vector<std::int64_t> { 100, 100, 1 }, 7 },
        { { 1, 2 }, std::vector<std::int64_t> { 10, 1, 1 }, 12 },
        { { 0, 0, 3 }, std::nullopt, 6 },
        { { 0, 0 }, std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        // The span views the vector inside the case and owns nothing, so the case has to outlive
        // the call.
        std::optional<std::span<const std::int64_t>> strides;
        if (c.strides)
            strides = std::span<const std::int64_t>(*c.strides);
        EXPECT_EQ(linearOffset(padded, c.index, strides), c.offset) << MLMultiArray::describeShape(c.index);
    }
}

TEST(MultiArrayUtilities, fillWritesEachIndexThroughTheArraysOwnStrides)
{
    const std::vector<std::vector<std::int64_t>> indexes = { { 0, 0, 1 }, { 0, 0, 3 } };
    const _Float16 minusInfinity = static_cast<_Float16>(-INFINITY);

    MLMultiArray dense({ 1, 1, 4 }, MLMultiArrayDataType::float16);
    dense.setFloatValues(std::vector<float> { 1, 2, 3, 4 });
    fill(dense, indexes, minusInfinity);
    EXPECT_EQ(dense.floatValues(), (std::vector<float> { 1, -INFINITY, 3, -INFINITY }));

    MLMultiArray padded = paddedLogits();
    fill(padded, indexes, minusInfinity);
    // Indexes 1 and 3 are slots 2 and 6. A fill that ignored the strides would write slots 1 and
    // 3, which are padding.
    EXPECT_EQ(storageOf(padded), (std::vector<float> { 1, 0, -INFINITY, 0, 3, 0, -INFINITY, 0 }));

    // The rows start four slots apart although they hold two elements, so {1, 1} is slot 1 * 4 + 1
    // * 1 = 5. It is also the fourth logical element, which is why the two checks use different
    // positions.
    MLMultiArray counts({ 2, 2 }, MLMultiArrayDataType::int32, { 4, 1 });
    fill(counts, std::vector<std::vector<std::int64_t>> { { 1, 1 } }, std::int32_t(5));
    EXPECT_EQ(counts.floatValues(), (std::vector<float> { 0, 0, 0, 5 }));
    EXPECT_EQ(counts.int32Values()[5], 5);
}

// The range is half-open: 1 to 3 fills elements 1 and 2. Equal or reversed bounds write nothing,
// and bounds outside the row are clipped, so 2 to 40 acts as 2 to 4 and -5 to 1 as 0 to 1.
TEST(MultiArrayUtilities, fillLastAxisWritesTheRangeAndNothingOutsideTheArray)
{
    const _Float16 minusInfinity = static_cast<_Float16>(-INFINITY);
    struct Case {
        std::int64_t lowerBound;
        std::int64_t upperBound;
        // Expected raw slots, padding included; the odd positions must stay 0 in every case.
        std::vector<float> padded;
    };
    const Case cases[] = {
        { 1, 3, { 1, 0, -INFINITY, 0, -INFINITY, 0, 4, 0 } },
        { 2, 2, { 1, 0, 2, 0, 3, 0, 4, 0 } },
        { 3, 1, { 1, 0, 2, 0, 3, 0, 4, 0 } },
        // Past either end: clipped to the row, the padding never touched.
        { 2, 40, { 1, 0, 2, 0, -INFINITY, 0, -INFINITY, 0 } },
        { -5, 1, { -INFINITY, 0, 2, 0, 3, 0, 4, 0 } },
    };
    for (const Case& c : cases) {
        MLMultiArray padded = paddedLogits();
        fillLastAxis(padded, c.lowerBound, c.upperBound, minusInfinity);
        EXPECT_EQ(storageOf(padded), c.padded) << c.lowerBound << "..<" << c.upperBound;

        MLMultiArray dense = padded.contiguous();
        // The contiguous copy carries over the values just filled, so they are reset before the
        // second fill.
        dense.setFloatValues(std::vector<float> { 1, 2, 3, 4 });
        fillLastAxis(dense, c.lowerBound, c.upperBound, minusInfinity);
        // The logical elements are the even slots of the padded expectation, so one table serves
        // both layouts.
        const std::vector<float> expectedDense = { c.padded[0], c.padded[2], c.padded[4], c.padded[6] };
        EXPECT_EQ(dense.floatValues(), expectedDense) << c.lowerBound << "..<" << c.upperBound;
    }
}
