// TextDecoderNetworkTest.cpp - the compiled cached decoder driven one token at a time as the engine drives
// it: against the fixture's logits, against a full recomputation, and its cache and error rules.
#include "Ventriq/Networks/TextDecoderNetwork.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Support/KernelFamilies.h"
#include "WhisperNetworkTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Tavrin::Testing;
using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

constexpr std::int64_t cacheSize = 224;
constexpr std::int64_t width = 64;
constexpr std::int64_t layers = 2;

// The decoder inputs as the engine keeps them between steps.
struct DecoderState {
    MLMultiArray keyCache { { 1, layers* width, 1, cacheSize }, MLMultiArrayDataType::float16 };
    MLMultiArray valueCache { { 1, layers* width, 1, cacheSize }, MLMultiArrayDataType::float16 };
    MLMultiArray updateMask { { 1, cacheSize }, MLMultiArrayDataType::int32 };
    MLMultiArray paddingMask { { 1, cacheSize }, MLMultiArrayDataType::float16 };
    MLMultiArray encoder { { 1, width, 1, 1500 }, MLMultiArrayDataType::float16 };
    std::int32_t length = 0;

    // `positionMajor` is [1500][64].
    explicit DecoderState(const std::vector<float>& positionMajor)
    {
        paddingMask.fill(-10000.0f);
        paddingMask.setFloatValue(0, 0.0f);
        updateMask.setFloatValue(0, 1.0f);
        for (std::size_t t = 0; t < 1500; ++t)
            for (std::size_t c = 0; c < std::size_t(width); ++c)
                encoder.setFloatValue(c * 1500 + t, positionMajor[t * width + c]);
    }

    MLDictionaryFeatureProvider inputs(int token) const
    {
        MLMultiArray ids({ 1 }, MLMultiArrayDataType::int32), cacheLength({ 1 }, MLMultiArrayDataType::int32);
        ids.int32Values()[0] = token;
        cacheLength.int32Values()[0] = length;
        return MLDictionaryFeatureProvider({ { "input_ids", MLFeatureValue(ids) },
            { "cache_length", MLFeatureValue(cacheLength) }, { "key_cache", MLFeatureValue(keyCache) },
            { "value_cache", MLFeatureValue(valueCache) }, { "kv_cache_update_mask", MLFeatureValue(updateMask) },
            { "encoder_output_embeds", MLFeatureValue(encoder) },
            { "decoder_key_padding_mask", MLFeatureValue(paddingMask) } });
    }

    // One step, then the cache advanced as the engine does; returns the logits.
    std::vector<float> step(MLModel& model, int token)
    {
        const auto result = model.prediction(inputs(token));
        const auto keys = result.featureValue("key_cache_updates")->multiArrayValue()->float16Values();
        const auto values = result.featureValue("value_cache_updates")->multiArrayValue()->float16Values();
        for (std::int64_t e = 0; e < layers * width; ++e) {
            keyCache.float16Values()[e * cacheSize + length] = keys[e];
            valueCache.float16Values()[e * cacheSize + length] = values[e];
        }
        paddingMask.setFloatValue(length + 1, 0.0f);
        updateMask.setFloatValue(length, 0.0f);
        updateMask.setFloatValue(length + 1, 1.0f);
        ++length;
        return result.featureValue("logits")->multiArrayValue()->floatValues();
    }
};

std::vector<float> referenceEncoder() { return referenceValues("encoder_output"); }

} // namespace

TEST(TextDecoderNetwork, fixtureTokensFedOneByOneReproduceTheReferenceLogits)
{
    // Float16 weights as the checkpoint stores them, and the same weights stored as float32; on each product
    // kernel family's other kernels too.
    for (const auto family : kernelFamilies())
        for (const fs::path& variant : { variantFolder(), float32VariantFolder() }) {
            SCOPED_TRACE(kernelName(family) + " " + variant.string());
            const ForcedKernel forced(family);
            auto model = loadModel("TextDecoder.mlmodelc", variant);
            DecoderState state(referenceEncoder());
            const std::vector<float> tokens = referenceValues("tokens");
            const std::vector<float> expected = referenceValues("logits");
            const std::size_t vocabulary = 51865;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::vector<float> logits = state.step(*model, int(tokens[i]));
                const std::vector<float> row(
                    expected.begin() + i * vocabulary, expected.begin() + (i + 1) * vocabulary);
                EXPECT_LT(largestDifference(logits, row), 1e-3 * largestMagnitude(row)) << "token " << i;
            }
        }
    const auto stored
        = Platform::Tensor::Safetensors::load(float32VariantFolder() / "TextDecoder.mlmodelc/model.safetensors");
    EXPECT_EQ(stored.tensors.at("decoder.embed_tokens.weight").dtype(), Platform::Tensor::DType::f32)
        << "weights keep their stored type";
}

TEST(TextDecoderNetwork, fastPathLogitsStayWithinTwoHundredthsAndKeepEveryClearGreedyToken)
{
    const std::vector<float> tokens = referenceValues("tokens");
    const std::vector<float> expected = referenceValues("logits");
    const std::size_t vocabulary = 51865;
    for (const auto family : kernelFamilies())
        for (const fs::path& variant : { variantFolder(), float32VariantFolder() }) {
            SCOPED_TRACE(kernelName(family) + " " + variant.string());
            const ForcedKernel forced(family);
            auto model = loadModel("TextDecoder.mlmodelc", variant, Platform::ModelRuntime::MLComputeUnits::all);
            DecoderState state(referenceEncoder());
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::vector<float> logits = state.step(*model, int(tokens[i]));
                const std::vector<float> row(
                    expected.begin() + i * vocabulary, expected.begin() + (i + 1) * vocabulary);
                const double largest = largestMagnitude(row);
                EXPECT_LT(largestDifference(logits, row), 0.02 * largest) << "token " << i;
                // The greedy choice must agree wherever the reference's top two are more than 1 % apart.
                std::vector<float> sorted = row;
                std::partial_sort(sorted.begin(), sorted.begin() + 2, sorted.end(), std::greater<>());
                if (sorted[0] - sorted[1] > 0.01 * largest) {
                    EXPECT_EQ(std::max_element(logits.begin(), logits.end()) - logits.begin(),
                        std::max_element(row.begin(), row.end()) - row.begin())
                        << "token " << i;
                }
            }
        }
}

TEST(TextDecoderNetwork, twentyCachedStepsEqualAFullRecomputationAndIgnoreColumnsPastTheCacheLength)
{
    auto model = loadModel("TextDecoder.mlmodelc");
    std::vector<int> tokens { 50258, 50259, 50359, 50363 };
    for (int i = 0; tokens.size() < 20; ++i)
        tokens.push_back(100 + 2477 * i % 50000);
    // The network sees the encoder output rounded to float16, so the recomputation uses the same values.
    DecoderState state(referenceEncoder());
    std::vector<float> rounded(1500 * width);
    for (std::size_t t = 0; t < 1500; ++t)
        for (std::size_t c = 0; c < std::size_t(width); ++c)
            rounded[t * width + c] = state.encoder.floatValue(c * 1500 + t);
    const auto checkpoint = Ventriq::Networks::WhisperCheckpoint::read(tinyRandom());
    const auto expected = fullSequenceLogits(checkpoint, rounded, tokens);

    DecoderState junk(referenceEncoder());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Junk in every column the step may not read: only the padding mask keeps it out.
        for (std::int64_t e = 0; e < layers * width; ++e)
            for (std::int64_t s = junk.length; s < cacheSize; ++s) {
                junk.keyCache.setFloatValue(e * cacheSize + s, 7.0f);
                junk.valueCache.setFloatValue(e * cacheSize + s, -5.0f);
            }
        const std::vector<float> logits = state.step(*model, tokens[i]);
        EXPECT_LT(largestDifference(logits, expected[i]), 1e-3 * largestMagnitude(expected[i])) << "step " << i;
        EXPECT_EQ(junk.step(*model, tokens[i]), logits) << "step " << i;

        // The cache invariant after the step: columns past the new length are still empty.
        for (std::int64_t e = 0; e < layers * width; e += 17)
            for (std::int64_t s = state.length; s < cacheSize; ++s)
                ASSERT_EQ(state.keyCache.floatValue(e * cacheSize + s), 0.0f);
        for (std::int64_t s = 0; s < cacheSize; ++s) {
            ASSERT_EQ(state.updateMask.floatValue(s), s == state.length ? 1.0f : 0.0f);
            ASSERT_EQ(state.paddingMask.floatValue(s), s <= state.length ? 0.0f : -10000.0f);
        }
    }
}

TEST(TextDecoderNetwork, outOfRangeCacheLengthOrTokenIsAPredictionErrorNotACrash)
{
    auto model = loadModel("TextDecoder.mlmodelc");
    DecoderState state(referenceEncoder());
    struct Case {
        std::int32_t length;
        int token;
    };
    for (const Case bad : { Case { 224, 50258 }, Case { -1, 50258 }, Case { 0, 51865 }, Case { 0, -3 } }) {
        state.length = bad.length;
        EXPECT_THROW(model->prediction(state.inputs(bad.token)), MLModelError) << bad.length << " " << bad.token;
    }
}

TEST(TextDecoderNetwork, alignmentHeadsGiveTheMeanOfTheirCrossAttentionWeights)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto checkpoint = folder.path() / "checkpoint";
    fs::create_directories(checkpoint);
    fs::copy_file(tinyRandom() / "config.json", checkpoint / "config.json");
    fs::copy_file(tinyRandom() / "model.safetensors", checkpoint / "model.safetensors");
    std::ofstream(checkpoint / "generation_config.json") << R"({"alignment_heads": [[1, 0], [1, 3]]})";
    Ventriq::Networks::WhisperVariantFolder::make(checkpoint, folder.path() / "variant");
    Ventriq::Networks::registerWhisperArchitectures();
    auto model = MLModel::load(
        folder.path() / "variant/TextDecoder.mlmodelc", Platform::ModelRuntime::MLComputeUnits::cpuOnly);

    DecoderState state(referenceEncoder());
    const auto result = model->prediction(state.inputs(50258));
    const MLMultiArray* weights = result.featureValue("alignment_heads_weights")->multiArrayValue();
    ASSERT_NE(weights, nullptr);
    ASSERT_EQ(weights->shape(), (std::vector<std::int64_t> { 1, 1500 }));
    double sum = 0;
    for (float v : weights->floatValues()) {
        EXPECT_GE(v, 0.0f);
        sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 2e-3); // each head's weights sum to one, and this is their mean
    EXPECT_EQ(loadModel("TextDecoder.mlmodelc")->modelDescription().output("alignment_heads_weights"), nullptr);
}

TEST(TextDecoderNetwork, crossAttentionIsComputedOncePerEncoderOutput)
{
    const auto folder = variantFolder() / "TextDecoder.mlmodelc";
    const auto manifest = Platform::ModelRuntime::CompiledModelManifest::read(folder);
    Platform::ModelRuntime::NativeNetworkContext context;
    context.folder = folder;
    context.architecture = manifest.architecture;
    context.description = manifest.description;
    context.weightFiles = { folder / "model.safetensors" };
    Ventriq::Networks::TextDecoderNetwork network(context);

    DecoderState state(referenceEncoder());
    const auto first = network.predict(state.inputs(50258)).at("logits").floatValues();
    network.predict(state.inputs(50259));
    EXPECT_EQ(network.crossAttentionComputations(), 1);

    DecoderState other(referenceEncoder());
    other.encoder.setFloatValue(12345, other.encoder.floatValue(12345) + 0.5f);
    const auto changed = network.predict(other.inputs(50258)).at("logits").floatValues();
    EXPECT_EQ(network.crossAttentionComputations(), 2);
    EXPECT_NE(changed, first);
    EXPECT_EQ(network.predict(state.inputs(50258)).at("logits").floatValues(), first);
    EXPECT_EQ(network.crossAttentionComputations(), 3);
}
