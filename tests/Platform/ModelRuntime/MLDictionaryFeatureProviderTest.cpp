#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"

#include "Platform/ModelRuntime/MLModelError.h"

#include <gtest/gtest.h>

using namespace Platform::ModelRuntime;

TEST(MLDictionaryFeatureProvider, servesItsFeaturesByName)
{
    MLMultiArray h({ 1, 1, 128 }, MLMultiArrayDataType::float16);
    h.fill(0.5f);
    MLDictionaryFeatureProvider provider({ { "h", MLFeatureValue(h) },
        { "audio", MLFeatureValue(MLMultiArray({ 1, 1, 576 }, MLMultiArrayDataType::float16)) } });
    EXPECT_EQ(provider.featureNames(), (std::vector<std::string> { "audio", "h" }));
    ASSERT_NE(provider.featureValue("h"), nullptr);
    ASSERT_NE(provider.featureValue("h")->multiArrayValue(), nullptr);
    EXPECT_EQ(provider.featureValue("h")->multiArrayValue()->floatValue(127), 0.5f);
    EXPECT_EQ(provider.featureValue("c"), nullptr);
}

TEST(MLDictionaryFeatureProvider, refusesEmptyNamesAndValuesWithoutContent)
{
    const MLFeatureValue array(MLMultiArray({ 1 }, MLMultiArrayDataType::float32));
    const MLDictionaryFeatureProvider::Dictionary refused[] = {
        { { "", array } },
        { { "audio", array }, { "h", MLFeatureValue() } },
    };
    for (const auto& dictionary : refused) {
        try {
            MLDictionaryFeatureProvider provider(dictionary);
            ADD_FAILURE() << "a provider was built";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
        }
    }
}
