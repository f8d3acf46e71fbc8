// QuantizedLayersTest.cpp - quantized embedding and feed-forward block against expanded references.
#include "MLXCommon/CommonWeightLoader.h"
#include "MLXCommon/PreQuantizedEmbedding.h"
#include "MLXCommon/QuantizedMLP.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Quantization.h"
#include "Platform/Tensor/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MLXCommon;
using namespace Platform::Tensor;

namespace {

Tensor randomTensor(const Shape& shape, std::uint64_t seed)
{
    RandomGenerator generator(seed);
    return uniform(shape, -1.0f, 1.0f, generator);
}

// Expands packed rows the documented way: codes low bits first, one scale and bias per group.
std::vector<float> expandRow(
    const Tensor& packed, const Tensor& scales, const Tensor& biases, std::int64_t row, int groupSize, int bits)
{
    const auto words = packed.values<std::uint32_t>();
    const auto s = scales.toFloats();
    const auto b = biases.toFloats();
    const std::int64_t width = packed.dim(1) * 32 / bits;
    std::vector<float> out;
    for (std::int64_t c = 0; c < width; ++c) {
        // The row is one bit stream: a code may run on into the next word.
        const std::int64_t bit = c * bits;
        const std::int64_t at = row * packed.dim(1) + bit / 32;
        const std::uint64_t pair = words[at] | (bit / 32 + 1 < packed.dim(1) ? std::uint64_t(words[at + 1]) << 32 : 0);
        const std::uint64_t code = (pair >> (bit % 32)) & ((1ull << bits) - 1);
        const std::int64_t g = row * (width / groupSize) + c / groupSize;
        out.push_back(static_cast<float>(code) * s[g] + b[g]);
    }
    return out;
}

Tensor expandAll(const Tensor& packed, const Tensor& scales, const Tensor& biases, int groupSize, int bits)
{
    std::vector<float> values;
    for (std::int64_t r = 0; r < packed.dim(0); ++r) {
        const auto row = expandRow(packed, scales, biases, r, groupSize, bits);
        values.insert(values.end(), row.begin(), row.end());
    }
    return Tensor::fromVector(values, { packed.dim(0), static_cast<std::int64_t>(values.size()) / packed.dim(0) });
}

void expectClose(const Tensor& actual, const Tensor& expected, float tolerance)
{
    ASSERT_EQ(actual.shape(), expected.shape());
    const auto a = actual.toFloats();
    const auto e = expected.toFloats();
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], e[i], tolerance) << i;
}

} // namespace

TEST(PreQuantizedEmbedding, placeholdersHaveThePackedShapesAndAreFrozen)
{
    const PreQuantizedEmbedding embedding(10, 1024, 64, 4);
    EXPECT_EQ(embedding.weight().shape(), (Shape { 10, 128 }));
    EXPECT_EQ(embedding.weight().dtype(), DType::u32);
    EXPECT_EQ(embedding.scales().shape(), (Shape { 10, 16 }));
    EXPECT_EQ(embedding.scales().dtype(), DType::bf16);
    EXPECT_EQ(embedding.biases().shape(), (Shape { 10, 16 }));
    EXPECT_TRUE(embedding.trainableParameters().empty());
    const Tensor indices = Tensor::fromVector(std::vector<std::int32_t> { 0, 1, 2, 3, 4, 9 }, { 2, 3 });
    EXPECT_EQ(embedding(indices).shape(), (Shape { 2, 3, 1024 }));
}

TEST(PreQuantizedEmbedding, lookupAndProjectionMatchTheExpandedTable)
{
    for (int bits : { 2, 3, 4, 5, 8 }) {
        for (int groupSize : { 32, 64 }) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " group " + std::to_string(groupSize));
            const QuantizedWeights q
                = quantize(randomTensor({ 12, 128 }, static_cast<std::uint64_t>(bits + groupSize)), groupSize, bits);
            PreQuantizedEmbedding embedding(12, 128, groupSize, bits);
            CommonWeightLoader::applyEmbeddingWeights(embedding, "tok",
                { { "tok.weight", q.weight }, { "tok.scales", q.scales.astype(DType::bf16) },
                    { "tok.biases", q.biases.astype(DType::bf16) } });
            const Tensor table = expandAll(embedding.weight(), embedding.scales(), embedding.biases(), groupSize, bits);
            const Tensor indices = Tensor::fromVector(std::vector<std::int32_t> { 11, 0, 5, 5 }, { 2, 2 });
            const Tensor rows = embedding(indices);
            ASSERT_EQ(rows.shape(), (Shape { 2, 2, 128 }));
            expectClose(rows.reshape({ 4, 128 }), table.take(indices.flatten(), 0), 1e-6f);
            const Tensor x = randomTensor({ 3, 128 }, 5);
            expectClose(embedding.asLinear(x), matmul(x, table.transpose()), 1e-4f);
        }
    }
}

TEST(QuantizedMLP, forwardIsDownOfGatedProduct)
{
    seed(11);
    const QuantizedMLP mlp(64, 96, 32, 4);
    EXPECT_EQ(mlp.gateProj().weight().shape(), (Shape { 96, 8 }));
    EXPECT_EQ(mlp.downProj().weight().shape(), (Shape { 64, 12 }));
    EXPECT_FALSE(mlp.gateProj().bias().has_value());
    const auto expanded = [](const nn::QuantizedLinear& layer) {
        return expandAll(layer.weight(), layer.scales(), layer.biases(), layer.groupSize(), layer.bits());
    };
    const Tensor x = randomTensor({ 2, 5, 64 }, 12);
    const Tensor gate = matmul(x.reshape({ 10, 64 }), expanded(mlp.gateProj()).transpose());
    const Tensor up = matmul(x.reshape({ 10, 64 }), expanded(mlp.upProj()).transpose());
    const Tensor hidden = gate * sigmoid(gate) * up;
    const Tensor expected = matmul(hidden, expanded(mlp.downProj()).transpose()).reshape({ 2, 5, 64 });
    expectClose(mlp(x), expected, 1e-4f);
}
