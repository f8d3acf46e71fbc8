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
    EXPECT_EQ(array.strides(), (std::vector<std::int64_t> { 12, 4, 1 }));
    for (float value : array.floatValues())
        EXPECT_EQ(value, 0.0f);
    const std::int64_t indices[] = { 1, 2, 3 };
    EXPECT_EQ(array.linearIndex(indices), 23u);
}

TEST(MLMultiArray, refusesShapesWithoutElementsOrTooManyOfThem)
{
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
    copy.setFloatValue(0, 5.0f);
    EXPECT_EQ(array.floatValue(0), 0.1f);
}
