/*
 * Checks the typed wrappers around model outputs, which are made in two ways: around a finished
 * prediction, or directly from arrays. Either way the values are read through named getters, and
 * the ones ending in ShapedArray return half-precision copies in the decoder checks. Alignment
 * weights are optional and come back as absent, while a missing required feature throws at the
 * moment it is read.
 */
#include "Ventriq/Stages/OutputFeatureProvider.h"

#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Ventriq/Stages/AudioEncoderOutput.h"
#include "Ventriq/Stages/MelSpectrogramOutput.h"
#include "Ventriq/Decoding/TextDecoderCachePrefillOutput.h"
#include "Ventriq/Decoding/TextDecoderOutput.h"

#include <gtest/gtest.h>

using namespace Ventriq;
using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

// Gives a float32 array of shape 1 by n, so a later float16 result must come from a conversion.
MLMultiArray floatsHolding(std::vector<float> values)
{
    MLMultiArray array({ 1, std::int64_t(values.size()) }, MLMultiArrayDataType::float32);
    array.setFloatValues(values);
    return array;
}

// Takes the list by value so that the arrays can be moved into the dictionary instead of copied.
std::shared_ptr<const MLDictionaryFeatureProvider> providerOf(std::vector<std::pair<std::string, MLMultiArray>> arrays)
{
    MLDictionaryFeatureProvider::Dictionary dictionary;
    for (auto& [name, array] : arrays)
        dictionary.emplace(name, MLFeatureValue(std::move(array)));
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(dictionary));
}

} // namespace

TEST(OutputFeatureProvider, aWrappedPredictionKeepsItsNamesAndGivesTypedAndHalfPrecisionReads)
{
    const auto prediction = providerOf({ { "logits", floatsHolding({ 0.2f, -1.0f }) },
        { "key_cache_updates", floatsHolding({ 1 }) }, { "value_cache_updates", floatsHolding({ 2 }) },
        { "alignment_heads_weights", floatsHolding({ 0.1f }) }, { "extra_debug_output", floatsHolding({ 3 }) } });
    const TextDecoderOutput output(prediction);
    // The wrapper holds the same provider object, not a copy of its contents.
    EXPECT_EQ(output.provider(), prediction);
    EXPECT_EQ(output.featureNames(), prediction->featureNames());
    // This name has no getter of its own, yet it stays reachable through the generic lookup.
    EXPECT_EQ(output.featureValue("extra_debug_output"), prediction->featureValue("extra_debug_output"));

    EXPECT_EQ(output.logits().dataType(), MLMultiArrayDataType::float32);
    EXPECT_EQ(output.logits().floatValues(), (std::vector<float> { 0.2f, -1.0f }));
    const MLMultiArray halves = output.logitsShapedArray();
    EXPECT_EQ(halves.dataType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(halves.shape(), (std::vector<std::int64_t> { 1, 2 }));
    // Half precision has steps of 1/8192 around 0.2: 0.2 * 8192 = 1638.4 rounds to 1638, and 1638
    // / 8192 = 0.199951171875. The value -1 is exact. For 0.1 below the step is 1/16384, giving
    // 1638 / 16384.
    EXPECT_EQ(halves.floatValues(), (std::vector<float> { 0.199951171875f, -1.0f }));
    // Fatal, because the next line dereferences the optional half-precision copy.
    ASSERT_NE(output.alignmentHeadsWeights(), nullptr);
    EXPECT_EQ(output.alignmentHeadsWeightsShapedArray()->floatValues(), (std::vector<float> { 0.0999755859375f }));
}

TEST(OutputFeatureProvider, outputsBuiltFromArraysListExactlyTheirFeatures)
{
    // The arguments are logits, key cache and value cache, without alignment weights. The names
    // then leave the weights out altogether instead of listing them with no value, and come in
    // alphabetical order, not argument order.
    const TextDecoderOutput decoder(floatsHolding({ 1 }), floatsHolding({ 2 }), floatsHolding({ 3 }));
    EXPECT_EQ(
        decoder.featureNames(), (std::vector<std::string> { "key_cache_updates", "logits", "value_cache_updates" }));
    // Reads 3, the third argument, which would catch the two caches being swapped.
    EXPECT_EQ(decoder.valueCacheUpdates().floatValue(0), 3.0f);
    EXPECT_EQ(decoder.alignmentHeadsWeights(), nullptr);
    EXPECT_FALSE(decoder.alignmentHeadsWeightsShapedArray());

    const MelSpectrogramOutput mel(floatsHolding({ 4 }));
    EXPECT_EQ(mel.featureNames(), (std::vector<std::string> { "melspectrogram_features" }));
    EXPECT_EQ(mel.melspectrogramFeaturesShapedArray().floatValue(0), 4.0f);
    const AudioEncoderOutput encoder(floatsHolding({ 5 }));
    EXPECT_EQ(encoder.featureNames(), (std::vector<std::string> { "encoder_output_embeds" }));
    EXPECT_EQ(encoder.encoderOutputEmbeds().floatValue(0), 5.0f);
    const TextDecoderCachePrefillOutput prefill(floatsHolding({ 6 }), floatsHolding({ 7 }));
    EXPECT_EQ(prefill.featureNames(), (std::vector<std::string> { "key_cache_prefill", "value_cache_prefill" }));
    // The two prefill caches have the same shape, so their different values 6 and 7 are what tells
    // them apart.
    EXPECT_EQ(prefill.valueCachePrefill().floatValue(0), 7.0f);
}

TEST(OutputFeatureProvider, aMissingRequiredFeatureIsAnErrorNamingIt)
{
    // Wrapping an incomplete prediction succeeds; the gap shows when a missing field is read.
    const TextDecoderOutput output(providerOf({ { "logits", floatsHolding({ 1 }) } }));
    try {
        output.keyCacheUpdates();
        // Unlike FAIL, this records the failure without leaving the test, so the check after the
        // try block still runs.
        ADD_FAILURE() << "read a missing feature";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
        // Searches for the name with its quotes and leaves the rest of the wording free to change.
        EXPECT_NE(std::string(error.what()).find("'key_cache_updates'"), std::string::npos) << error.what();
    }
    // The half-precision getter must report a missing feature the same way as the plain one.
    EXPECT_THROW(output.valueCacheUpdatesShapedArray(), MLModelError);
}
