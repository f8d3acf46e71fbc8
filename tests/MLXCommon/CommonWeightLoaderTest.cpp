// CommonWeightLoaderTest.cpp - loading weight folders and copying entries into layers.
#include "MLXCommon/CommonWeightLoader.h"

#include "MLXCommon/PreQuantizedEmbedding.h"
#include "MLXCommon/QuantizedMLP.h"
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/Conv1d.h"
#include "Platform/Tensor/nn/Linear.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace MLXCommon;
using namespace Platform::Tensor;

namespace {

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

Tensor filled(Shape shape, float value) { return Tensor::full(std::move(shape), value); }

std::vector<std::string> names(const WeightDictionary& weights)
{
    std::vector<std::string> result;
    for (const auto& [name, value] : weights)
        result.push_back(name);
    return result;
}

} // namespace

TEST(CommonWeightLoader, readsEveryShardOfAFolderIgnoringTheIndex)
{
    TemporaryFolder folder;
    Safetensors::save(
        folder.path() / "model-00001-of-00002.safetensors", { { "encoder.conv.weight", filled({ 2 }, 1) } });
    Safetensors::save(folder.path() / "model-00002-of-00002.safetensors",
        { { "decoder.conv.weight", filled({ 3 }, 2) }, { "encoder", filled({ 1 }, 3) } });
    std::ofstream(folder.path() / "model.safetensors.index.json") << R"({"weight_map": {"only.this": "nowhere"}})";
    std::ofstream(folder.path() / "config.json") << "{}";

    const WeightDictionary all = CommonWeightLoader::loadAllWeights(folder.path());
    EXPECT_EQ(names(all), (std::vector<std::string> { "decoder.conv.weight", "encoder", "encoder.conv.weight" }));

    EXPECT_EQ(names(CommonWeightLoader::loadAllWeights(folder.path(), "encoder.", true)),
        (std::vector<std::string> { "conv.weight" }));
    EXPECT_EQ(names(CommonWeightLoader::loadAllWeights(folder.path(), "encoder.", false)),
        (std::vector<std::string> { "encoder.conv.weight" }));
    // A name equal to the prefix becomes the empty name.
    EXPECT_EQ(names(CommonWeightLoader::loadAllWeights(folder.path(), "encoder", true)),
        (std::vector<std::string> { "", ".conv.weight" }));
    EXPECT_EQ(CommonWeightLoader::loadWeights(folder.path() / "model-00001-of-00002.safetensors").size(), 1u);
}

TEST(CommonWeightLoader, failuresNameTheFolderOrFile)
{
    TemporaryFolder folder;
    Safetensors::save(folder.path() / "model.SAFETENSORS", { { "w", filled({ 1 }, 1) } });
    try {
        CommonWeightLoader::loadAllWeights(folder.path());
        FAIL() << "loaded";
    } catch (const WeightLoadingError& error) {
        EXPECT_EQ(error.kind(), WeightLoadingError::Kind::noWeightsFound);
        EXPECT_EQ(std::string(error.what()), "No safetensors files found in: " + folder.path().string());
    }
    EXPECT_STREQ(WeightLoadingError::incompatibleWeights("x").what(), "Incompatible weights: x");
    EXPECT_STREQ(WeightLoadingError::missingRequiredWeight("y").what(), "Missing required weight: y");
    EXPECT_THROW(CommonWeightLoader::loadWeights(folder.path() / "model.SAFETENSORS"), SafetensorsError);
    EXPECT_THROW(CommonWeightLoader::loadAllWeights(folder.path() / "absent"), std::filesystem::filesystem_error);
    // One unreadable shard fails the whole folder.
    Safetensors::save(folder.path() / "good.safetensors", { { "w", filled({ 1 }, 1) } });
    std::ofstream(folder.path() / "bad.safetensors") << "garbage";
    EXPECT_THROW(CommonWeightLoader::loadAllWeights(folder.path()), SafetensorsError);
}

TEST(CommonWeightLoader, applyingCopiesOnlyPresentEntries)
{
    nn::Linear dense(2, 3);
    const Tensor bias = *dense.bias();
    CommonWeightLoader::applyLinearWeights(
        dense, "head", { { "head.weight", filled({ 3, 2 }, 5) }, { "other.bias", filled({ 3 }, 1) } });
    EXPECT_EQ(dense.weight().toFloats(), std::vector<float>(6, 5.0f));
    EXPECT_EQ(dense.bias()->toFloats(), bias.toFloats());
    const Tensor weight = dense.weight();
    CommonWeightLoader::applyLinearWeights(dense, "missing", { { "head.weight", filled({ 3, 2 }, 9) } });
    EXPECT_EQ(dense.weight().toFloats(), weight.toFloats());
    // Unverified: a wrong shape is written as it is.
    CommonWeightLoader::applyWeight(dense, "head", { { "head.weight", filled({ 7 }, 1) } });
    EXPECT_EQ(dense.weight().shape(), (Shape { 7 }));
}

TEST(CommonWeightLoader, convolutionWeightsAreTransposedOnRequest)
{
    // [out 2, in 3, kernel 4] with value = 100 * out + 10 * in + kernel.
    std::vector<float> values;
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                values.push_back(100.0f * o + 10.0f * i + k);
    const Tensor stored = Tensor::fromVector(values, { 2, 3, 4 });
    nn::Conv1d conv(3, 2, 4);
    CommonWeightLoader::applyConvWeights(conv, "c", { { "c.weight", stored } }, true);
    ASSERT_EQ(conv.weight().shape(), (Shape { 2, 4, 3 }));
    // [out, kernel, in]: element (1, 2, 0) is out 1, in 0, kernel 2.
    EXPECT_EQ(conv.weight().toFloats()[(1 * 4 + 2) * 3 + 0], 102.0f);
    CommonWeightLoader::applyConvWeights(conv, "c", { { "c.weight", stored } }, false);
    EXPECT_EQ(conv.weight().shape(), (Shape { 2, 3, 4 }));
    // Transposed convolution storage [in 2, out 3, kernel 4] -> [out, kernel, in].
    CommonWeightLoader::applyTransposedConvWeights(
        conv, "c", { { "c.weight", stored }, { "c.bias", filled({ 3 }, 1) } }, true);
    ASSERT_EQ(conv.weight().shape(), (Shape { 3, 4, 2 }));
    // Element (out 2, kernel 1, in 1) was stored at (in 1, out 2, kernel 1).
    EXPECT_EQ(conv.weight().toFloats()[(2 * 4 + 1) * 2 + 1], 121.0f);
    EXPECT_EQ(conv.bias()->shape(), (Shape { 3 }));
}

TEST(CommonWeightLoader, quantizedLayersTakeTheirPackedEntries)
{
    QuantizedMLP mlp(64, 32, 32, 4);
    const WeightDictionary weights {
        { "mlp.gate_proj.weight", Tensor::zeros({ 32, 8 }, DType::u32) },
        { "mlp.gate_proj.scales", filled({ 32, 2 }, 2) },
        { "mlp.gate_proj.biases", filled({ 32, 2 }, 3) },
        { "mlp.down_proj.scales", filled({ 64, 1 }, 4) },
    };
    const Tensor upBefore = mlp.upProj().weight();
    CommonWeightLoader::applyQuantizedMLPWeights(mlp, "mlp", weights);
    EXPECT_EQ(mlp.gateProj().scales().toFloats(), std::vector<float>(64, 2.0f));
    EXPECT_EQ(mlp.gateProj().biases().toFloats(), std::vector<float>(64, 3.0f));
    EXPECT_EQ(mlp.downProj().scales().toFloats(), std::vector<float>(64, 4.0f));
    EXPECT_EQ(mlp.upProj().weight().values<std::uint32_t>()[0], upBefore.values<std::uint32_t>()[0]);

    PreQuantizedEmbedding embedding(4, 64, 32, 8);
    CommonWeightLoader::applyEmbeddingWeights(embedding, "embed",
        { { "embed.scales", filled({ 4, 2 }, 1) }, { "embed.weight", Tensor::zeros({ 4, 16 }, DType::u32) } });
    EXPECT_EQ(embedding.scales().dtype(), DType::f32);
    EXPECT_EQ(embedding.biases().dtype(), DType::bf16);
}
