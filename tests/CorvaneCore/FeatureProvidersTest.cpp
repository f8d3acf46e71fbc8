/*
 * Checks that makeDictionaryFeatureProvider builds a provider from named features and lets the
 * runtime's MLModelError through with its kind and text unchanged.
 */
#include "CorvaneCore/FeatureProviders.h"

#include "Platform/ModelRuntime/MLModelError.h"

#include <gtest/gtest.h>

using namespace Platform::ModelRuntime;

TEST(FeatureProviders, buildsAProviderHoldingTheGivenFeatures)
{
    MLMultiArray audio({ 1, 1, 576 }, MLMultiArrayDataType::float16);
    // 575 is the last index of the 576 elements, and 0.25 is exact in half precision, so the
    // comparison below can use plain equality.
    audio.setFloatValue(575, 0.25f);
    auto provider = CorvaneCore::makeDictionaryFeatureProvider({
        { "audio", MLFeatureValue(audio) },
        { "h", MLFeatureValue(MLMultiArray({ 1, 1, 128 }, MLMultiArrayDataType::float16)) },
        { "c", MLFeatureValue(MLMultiArray({ 1, 1, 128 }, MLMultiArrayDataType::float16)) },
    });
    // The names come back sorted, not in the order given, which was audio, h, c.
    EXPECT_EQ(provider.featureNames(), (std::vector<std::string> { "audio", "c", "h" }));
    EXPECT_EQ(provider.featureValue("audio")->multiArrayValue()->floatValue(575), 0.25f);
}

TEST(FeatureProviders, passesTheRuntimesRefusalOn)
{
    try {
        CorvaneCore::makeDictionaryFeatureProvider({ { "audio", MLFeatureValue() } });
        ADD_FAILURE() << "a provider was returned";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
        EXPECT_EQ(std::string(error.what()), "Feature 'audio' has no value");
    }
}
