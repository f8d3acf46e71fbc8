#include "Platform/ModelRuntime/MLFeatureValue.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Platform::ModelRuntime;

TEST(MLFeatureValue, aValueOverASharedArrayUsesThatArrayWhileItsCopiesAreDeep)
{
    auto shared = std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 4 }, MLMultiArrayDataType::float32);
    MLFeatureValue value(shared);
    shared->setFloatValue(0, 1.0f);
    EXPECT_EQ(value.multiArrayValue(), shared.get());
    value.mutableMultiArrayValue()->setFloatValue(1, 2.0f);
    EXPECT_EQ(shared->floatValue(1), 2.0f);

    MLFeatureValue copy = value;
    copy.mutableMultiArrayValue()->setFloatValue(0, 9.0f);
    EXPECT_EQ(shared->floatValue(0), 1.0f);
    EXPECT_EQ(copy.multiArrayValue()->floatValue(1), 2.0f);

    EXPECT_EQ(MLFeatureValue(std::shared_ptr<MLMultiArray>()).type(), MLFeatureType::invalid);
}
