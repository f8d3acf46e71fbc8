/*
 * Checks how the array lays out, converts and refuses data, using only its public calls. Values go
 * in as float, one by one or as a list, and come back as float or through the typed view of the
 * storage. The refusal tests pass bad shapes or strides to the constructor and expect an
 * MLModelError of kind generic. Strides count elements, so with padding the position in storage
 * differs from the position in the list.
 */
#include "Platform/ModelRuntime/MLMultiArray.h"

#include "Platform/ModelRuntime/MLModelError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Platform::ModelRuntime;

TEST(MLMultiArray, isZeroFilledWithRowMajorStrides)
{
    MLMultiArray array({ 2, 3, 4 }, MLMultiArrayDataType::float32);
    EXPECT_EQ(array.count(), 24u);
    // Each stride is the product of the dimensions after it: 1, then 4, then 3 * 4 = 12.
    EXPECT_EQ(array.strides(), (std::vector<std::int64_t> { 12, 4, 1 }));
    for (float value : array.floatValues())
        EXPECT_EQ(value, 0.0f);
    const std::int64_t indices[] = { 1, 2, 3 };
    // 1 * 12 + 2 * 4 + 3 * 1 = 23, the last of the 24 elements.
    EXPECT_EQ(array.linearIndex(indices), 23u);
}

TEST(MLMultiArray, refusesShapesWithoutElementsOrTooManyOfThem)
{
    // No dimensions, a zero, a negative one, and 65536 * 65536 = 2^32 elements, a count that 32
    // bits would wrap to 0.
    const std::vector<std::vector<std::int64_t>> shapes = {
        {},
        { 0 },
        { 1, -3 },
        { 1 << 16, 1 << 16 },
    };
    for (const auto& shape : shapes) {
        try {
            MLMultiArray array(shape, MLMultiArrayDataType::float16);
            ADD_FAILURE() << "accepted " << MLMultiArray::describeShape(shape);
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::generic);
        }
    }
}

TEST(MLMultiArray, float16ElementsAreRoundedToHalfPrecision)
{
    struct Case {
        float written;
        float read;
    };
    // A half has 11 significant bits, so 2049 lies midway between 2048 and 2050 and goes to the
    // even 2048. 65504 is the largest finite half, and 1e-8 is under half of the smallest
    // subnormal (2^-24, about 6e-8).
    const Case cases[] = {
        { 0.1f, 0.0999755859375f },
        { 1.0f / 3.0f, 0.333251953125f },
        { 2049.0f, 2048.0f },
        { 65504.0f, 65504.0f },
        { 70000.0f, std::numeric_limits<float>::infinity() },
        { 1e-8f, 0.0f },
    };
    MLMultiArray array({ 1, 1, std::int64_t(std::size(cases)) }, MLMultiArrayDataType::float16);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        array.setFloatValue(i, cases[i].written);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(array.floatValue(i), cases[i].read) << "written " << cases[i].written;
    EXPECT_EQ(static_cast<float>(array.float16Values()[0]), 0.0999755859375f);
}

TEST(MLMultiArray, int32ElementsTruncateClampAndMapNaNToZero)
{
    const float written[] = { 2.9f, -2.9f, 3e9f, -3e9f, std::nanf("") };
    // Casting a float outside the int32 range, or NaN, is undefined in C++, so the clamp and the
    // NaN check have to come before the cast.
    const std::int32_t stored[]
        = { 2, -2, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 0 };
    MLMultiArray array({ 5 }, MLMultiArrayDataType::int32);
    array.setFloatValues(written);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(array.int32Values()[i], stored[i]);
}

TEST(MLMultiArray, convertedKeepsShapeAndConvertsEveryElement)
{
    MLMultiArray array({ 2, 2 }, MLMultiArrayDataType::float32);
    array.setFloatValues(std::vector<float> { 0.1f, -1.5f, 7.25f, 1e6f });
    MLMultiArray half = array.converted(MLMultiArrayDataType::float16);
    EXPECT_EQ(half.shape(), array.shape());
    EXPECT_EQ(half.dataType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(half.floatValues(), (std::vector<float> { 0.0999755859375f, -1.5f, 7.25f, INFINITY }));
    MLMultiArray copy = array;
    // Writing to the copy must not show in the source, so a copy has storage of its own.
    copy.setFloatValue(0, 5.0f);
    EXPECT_EQ(array.floatValue(0), 0.1f);
}

TEST(MLMultiArray, paddedArraysKeepTheirElementsAtTheirStridesAndLeaveThePaddingAlone)
{
    // Two rows of three, each row padded to eight elements and each element to two.
    MLMultiArray array({ 2, 3 }, MLMultiArrayDataType::float16, { 8, 2 });
    EXPECT_FALSE(array.isContiguous());
    EXPECT_EQ(array.count(), 6u);
    EXPECT_EQ(array.storageCount(), 16u);
    array.setFloatValues(std::vector<float> { 1, 2, 3, 4, 5, 6 });

    const std::int64_t lastElement[] = { 1, 2 };
    // 1 * 8 + 2 * 2 = 12. floatValue takes this storage index, which is why 12 is valid although
    // count() is only 6.
    EXPECT_EQ(array.linearIndex(lastElement), 12u);
    EXPECT_EQ(array.floatValue(12), 6.0f);
    const std::vector<float> storage(array.float16Values().begin(), array.float16Values().end());
    EXPECT_EQ(storage, (std::vector<float> { 1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 0, 0, 0 }));
    EXPECT_EQ(array.floatValues(), (std::vector<float> { 1, 2, 3, 4, 5, 6 }));

    for (const MLMultiArray& dense : { array.contiguous(), array.converted(MLMultiArrayDataType::float32) }) {
        EXPECT_TRUE(dense.isContiguous());
        EXPECT_EQ(dense.strides(), (std::vector<std::int64_t> { 3, 1 }));
        EXPECT_EQ(dense.floatValues(), (std::vector<float> { 1, 2, 3, 4, 5, 6 }));
    }
    MLMultiArray copy = array;
    EXPECT_EQ(copy.strides(), array.strides());
    EXPECT_EQ(copy.floatValue(12), 6.0f);
}

TEST(MLMultiArray, refusesStridesThatOverlapOrDoNotFitTheShape)
{
    struct Case {
        std::vector<std::int64_t> shape;
        std::vector<std::int64_t> strides;
    };
    // In order: a stride missing; a row step of 2 that puts (0,2) and (1,0) both at index 2; a
    // zero step; a negative step; and 65536 elements spread over 2^32 places.
    const Case cases[] = {
        { { 2, 3 }, { 3 } },
        { { 2, 3 }, { 2, 1 } },
        { { 2, 3 }, { 4, 0 } },
        { { 2, 3 }, { 6, -1 } },
        { { 1 << 16, 1 }, { 1 << 16, 1 << 16 } },
    };
    for (const Case& c : cases) {
        try {
            MLMultiArray array(c.shape, MLMultiArrayDataType::int32, c.strides);
            ADD_FAILURE() << "accepted strides " << MLMultiArray::describeShape(c.strides);
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::generic);
        }
    }
}
