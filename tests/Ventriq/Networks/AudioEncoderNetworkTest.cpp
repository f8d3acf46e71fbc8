// AudioEncoderNetworkTest.cpp - the compiled encoder against the fixture's reference output, with the
// checkpoint's float16 weights and with the same weights stored as float32, on every product kernel family.
#include "Support/KernelFamilies.h"
#include "WhisperNetworkTestSupport.h"

#include <gtest/gtest.h>

using namespace Tavrin::Testing;
using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

// The encoder output for the reference mel, position-major [1500][64].
std::vector<float> encode(MLModel& model)
{
    MLMultiArray mel({ 1, 80, 1, 3000 }, MLMultiArrayDataType::float32);
    mel.setFloatValues(referenceValues("mel"));
    const auto result = model.prediction(
        MLDictionaryFeatureProvider({ { "melspectrogram_features", MLFeatureValue(std::move(mel)) } }));
    const std::vector<float> channels = result.featureValue("encoder_output_embeds")->multiArrayValue()->floatValues();
    std::vector<float> actual(channels.size());
    for (std::size_t t = 0; t < 1500; ++t)
        for (std::size_t c = 0; c < 64; ++c)
            actual[t * 64 + c] = channels[c * 1500 + t];
    return actual;
}

} // namespace

TEST(AudioEncoderNetwork, fastPathStaysWithinTwoHundredthsOfTheReferenceRange)
{
    // The 8-bit path on each family (float32: the products without 8-bit kernels, which pass a fortiori).
    for (const auto family : kernelFamilies())
        for (const fs::path& variant : { variantFolder(), float32VariantFolder() }) {
            SCOPED_TRACE(kernelName(family) + " " + variant.string());
            const ForcedKernel forced(family);
            auto model = loadModel("AudioEncoder.mlmodelc", variant, Platform::ModelRuntime::MLComputeUnits::all);
            const std::vector<float> expected = referenceValues("encoder_output");
            EXPECT_LT(largestDifference(encode(*model), expected), 0.02 * largestMagnitude(expected));
        }
}

TEST(AudioEncoderNetwork, referenceMelGivesTheReferenceEncoderOutputWithinOneThousandthOfItsRange)
{
    // The exact path on each family's other kernels too (below AVX-512 VNNI the attention is not AVX-512).
    for (const auto family : kernelFamilies())
        for (const fs::path& variant : { variantFolder(), float32VariantFolder() }) {
            SCOPED_TRACE(kernelName(family) + " " + variant.string());
            const ForcedKernel forced(family);
            auto model = loadModel("AudioEncoder.mlmodelc", variant);
            MLMultiArray mel({ 1, 80, 1, 3000 }, MLMultiArrayDataType::float32);
            mel.setFloatValues(referenceValues("mel"));
            const auto result = model->prediction(
                MLDictionaryFeatureProvider({ { "melspectrogram_features", MLFeatureValue(std::move(mel)) } }));
            const MLMultiArray& embeds = *result.featureValue("encoder_output_embeds")->multiArrayValue();
            ASSERT_EQ(embeds.shape(), (std::vector<std::int64_t> { 1, 64, 1, 1500 }));
            EXPECT_EQ(embeds.dataType(), MLMultiArrayDataType::float16);

            // The reference is position-major [1500][64]; the model gives [64][1500].
            const std::vector<float> expected = referenceValues("encoder_output");
            const std::vector<float> channels = embeds.floatValues();
            std::vector<float> actual(expected.size());
            for (std::size_t t = 0; t < 1500; ++t)
                for (std::size_t c = 0; c < 64; ++c)
                    actual[t * 64 + c] = channels[c * 1500 + t];
            EXPECT_LT(largestDifference(actual, expected), 1e-3 * largestMagnitude(expected));
        }
}
