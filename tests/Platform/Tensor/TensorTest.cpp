// TensorTest.cpp - creation, element types and shape operations.
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Random.h"
#include "Platform/Tensor/Tensor.h"
#include "Platform/Tensor/TensorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Platform::Tensor;
using Tavrin::Testing::expectValues;

TEST(Tensor, creationFillsShapeTypeAndValues)
{
    const Tensor z = Tensor::zeros({ 2, 3 }, DType::bf16);
    EXPECT_EQ(z.shape(), (Shape { 2, 3 }));
    EXPECT_EQ(z.size(), 6);
    EXPECT_EQ(z.nbytes(), 12u);
    expectValues(z, std::vector<float>(6, 0.0f));
    expectValues(Tensor::ones({ 2 }, DType::f16), { 1, 1 });
    expectValues(Tensor::full({ 3 }, -2.5, DType::f32), { -2.5f, -2.5f, -2.5f });
    expectValues(Tensor::full({ 2 }, 7, DType::i32), { 7, 7 });
    EXPECT_EQ(Tensor::scalar(4.0f).ndim(), 0);
    EXPECT_FLOAT_EQ(Tensor::scalar(4.0f).item(), 4.0f);
    expectValues(Tensor::arange(0, 5), { 0, 1, 2, 3, 4 });
    expectValues(Tensor::arange(1, 8, 3), { 1, 4, 7 });
    expectValues(Tensor::arange(4, -1, -2), { 4, 2, 0 });
    EXPECT_EQ(Tensor::arange(3, 3).size(), 0);
    EXPECT_EQ(Tensor().shape(), (Shape { 0 }));
}

TEST(Tensor, reducedPrecisionTypesRoundTripRepresentableValues)
{
    const std::vector<float> values { 0.0f, 1.0f, -2.5f, 65504.0f, 0.125f };
    const Tensor f32 = Tensor::fromVector(values, { 5 });
    expectValues(f32.astype(DType::f16).astype(DType::f32), values, 0.0f);
    expectValues(f32.astype(DType::bf16).astype(DType::f32), { 0.0f, 1.0f, -2.5f, 65536.0f, 0.125f }, 0.0f);
    // bfloat16 keeps 8 significant bits: 1 + 2^-9 rounds to 1 (to nearest even).
    EXPECT_EQ(floatToBFloat16(1.0f + 0x1.0p-9f), floatToBFloat16(1.0f));
    EXPECT_TRUE(std::isnan(bfloat16ToFloat(floatToBFloat16(NAN))));
    // Integer conversions truncate toward zero and saturate.
    expectValues(
        Tensor::fromVector(std::vector<float> { -1.7f, 2.9f, 300.0f }, { 3 }).astype(DType::u8), { 0, 2, 255 });
    expectValues(Tensor::fromVector(std::vector<float> { -1.7f, 2.9f }, { 2 }).astype(DType::i32), { -1, 2 });
    expectValues(Tensor::fromVector(std::vector<float> { 0.0f, -3.0f }, { 2 }).astype(DType::boolean), { 0, 1 });
    // Integer-to-integer conversion is exact beyond float precision.
    const Tensor big = Tensor::fromVector(std::vector<std::uint32_t> { 0xfffffff1u }, { 1 });
    EXPECT_EQ(big.astype(DType::i32).astype(DType::u32).values<std::uint32_t>()[0], 0xfffffff1u);
}

TEST(Tensor, copiesShareStorageUntilWritten)
{
    Tensor a = Tensor::fromVector(std::vector<float> { 1, 2, 3 }, { 3 });
    Tensor b = a;
    b.mutableValues<float>()[0] = 9.0f;
    expectValues(a, { 1, 2, 3 });
    expectValues(b, { 9, 2, 3 });
    const Tensor reshaped = a.reshape({ 3, 1 });
    a.mutableValues<float>()[1] = 5.0f;
    expectValues(reshaped, { 1, 2, 3 });
}

TEST(Tensor, reshapeInfersOneExtent)
{
    const Tensor a = Tensor::arange(0, 24, 1, DType::f32);
    EXPECT_EQ(a.reshape({ 2, -1, 4 }).shape(), (Shape { 2, 3, 4 }));
    EXPECT_EQ(a.reshape({ 2, 3, 4 }).flatten().shape(), (Shape { 24 }));
    EXPECT_EQ(a.reshape({ 2, 12 }).expandDims(1).shape(), (Shape { 2, 1, 12 }));
    EXPECT_EQ(a.reshape({ 2, 12 }).expandDims(-1).shape(), (Shape { 2, 12, 1 }));
    EXPECT_EQ(a.reshape({ 1, 24, 1 }).squeeze(0).squeeze(-1).shape(), (Shape { 24 }));
}

TEST(Tensor, permuteMovesElements)
{
    const Tensor a = Tensor::arange(0, 6, 1, DType::f32).reshape({ 2, 3 });
    expectValues(a.transpose(), { 0, 3, 1, 4, 2, 5 });
    EXPECT_EQ(a.transpose().shape(), (Shape { 3, 2 }));
    // [2, 3, 4] with axes (1, 2, 0): out[j, k, i] = in[i, j, k].
    const Tensor b = Tensor::arange(0, 24, 1, DType::f32).reshape({ 2, 3, 4 });
    const Tensor p = b.permute({ 1, 2, 0 });
    EXPECT_EQ(p.shape(), (Shape { 3, 4, 2 }));
    const auto in = b.toFloats();
    const auto out = p.toFloats();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(out[(j * 4 + k) * 2 + i], in[(i * 3 + j) * 4 + k]);
    expectValues(b.swapAxes(0, 2).swapAxes(0, 2), in);
}

TEST(Tensor, sliceAndTakeSelectAlongAnAxis)
{
    const Tensor a = Tensor::arange(0, 12, 1, DType::f32).reshape({ 3, 4 });
    expectValues(a.slice(1, 1, 3), { 1, 2, 5, 6, 9, 10 });
    expectValues(a.slice(0, 0, 3, 2), { 0, 1, 2, 3, 8, 9, 10, 11 });
    expectValues(a.slice(-1, 4, 4), {});
    const Tensor rows = a.take(Tensor::fromVector(std::vector<std::int32_t> { 2, 0, 2, 1 }, { 2, 2 }), 0);
    EXPECT_EQ(rows.shape(), (Shape { 2, 2, 4 }));
    expectValues(rows.slice(2, 0, 1), { 8, 0, 8, 4 });
    expectValues(a.take(Tensor::fromVector(std::vector<std::int32_t> { -1, 0 }, { 2 }), 1), { 3, 0, 7, 4, 11, 8 });
}

TEST(Tensor, concatenateStackAndSplitAreInverse)
{
    const Tensor a = Tensor::arange(0, 4, 1, DType::f32).reshape({ 2, 2 });
    const Tensor b = Tensor::arange(4, 10, 1, DType::f32).reshape({ 2, 3 });
    const Tensor joined = concatenate({ a, b }, -1);
    EXPECT_EQ(joined.shape(), (Shape { 2, 5 }));
    expectValues(joined, { 0, 1, 4, 5, 6, 2, 3, 7, 8, 9 });
    const Tensor stacked = stack({ a, a * 2.0f }, 1);
    EXPECT_EQ(stacked.shape(), (Shape { 2, 2, 2 }));
    expectValues(stacked, { 0, 1, 0, 2, 2, 3, 4, 6 });
    const auto parts = split(Tensor::arange(0, 8, 1, DType::f32).reshape({ 2, 4 }), 2, 1);
    ASSERT_EQ(parts.size(), 2u);
    expectValues(parts[1], { 2, 3, 6, 7 });
    expectValues(concatenate(parts, 1), Tensor::arange(0, 8).toFloats());
}

TEST(Tensor, randomIsDeterministicPerSeedAndInRange)
{
    RandomGenerator first(42);
    RandomGenerator second(42);
    const Tensor u = uniform({ 1000 }, -0.5f, 0.25f, first);
    expectValues(uniform({ 1000 }, -0.5f, 0.25f, second), u.toFloats(), 0.0f);
    for (float v : u.toFloats()) {
        EXPECT_GE(v, -0.5f);
        EXPECT_LT(v, 0.25f);
    }
    RandomGenerator normalSource(7);
    const Tensor n = normal({ 20000 }, 3.0f, 2.0f, normalSource);
    const float m = mean(n, 0).item();
    const float variance = mean(square(n - m), 0).item();
    EXPECT_NEAR(m, 3.0f, 0.05f);
    EXPECT_NEAR(variance, 4.0f, 0.15f);
    seed(5);
    const Tensor g1 = uniform({ 4 }, 0, 1);
    seed(5);
    expectValues(uniform({ 4 }, 0, 1), g1.toFloats(), 0.0f);
}

TEST(TensorDeathTest, shapeErrorsStopTheProgram)
{
    const Tensor a = Tensor::zeros({ 2, 3 });
    EXPECT_DEATH(a.reshape({ 4, 2 }), "element count differs");
    EXPECT_DEATH(add(a, Tensor::zeros({ 2 })), "cannot be broadcast");
    EXPECT_DEATH(a.slice(1, 2, 4), "range outside the axis");
    EXPECT_DEATH(a.values<std::int32_t>(), "does not match");
}
