// OpsTest.cpp - element-wise operations, broadcasting and reductions against hand-computed values.
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/TensorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Platform::Tensor;
using Tavrin::Testing::expectValues;

namespace {
// Always builds a rank-1 tensor, so the length of the list is also its shape.
Tensor vec(std::vector<float> v)
{
    const auto n = static_cast<std::int64_t>(v.size());
    return Tensor::fromVector(v, { n });
}
} // namespace

TEST(Ops, unaryOperationsMatchHandValues)
{
    // Wrapping each operation in a std::function of one tensor lets operators, overloaded
    // functions and calls with an extra argument share one table.
    struct Case {
        const char* name;
        std::function<Tensor(const Tensor&)> op;
        std::vector<float> input;
        std::vector<float> expected;
    };
    const float e = std::exp(1.0f);
    // The inputs of -100 and 100 check saturation: sigmoid must settle at 0 and 1, and silu(-100)
    // must vanish although it multiplies by a large number. The leakyRelu row without an argument
    // pins the default slope, since -3 becoming -0.03 means 0.01.
    const std::vector<Case> cases {
        { "sigmoid", [](const Tensor& t) { return sigmoid(t); }, { 0, 2, -2, -100, 100 },
            { 0.5f, 0.880797f, 0.119203f, 0, 1 } },
        { "tanh", [](const Tensor& t) { return tanh(t); }, { 0, 1, -1 }, { 0, 0.761594f, -0.761594f } },
        { "relu", [](const Tensor& t) { return relu(t); }, { -1, 0, 2.5f }, { 0, 0, 2.5f } },
        { "silu", [](const Tensor& t) { return silu(t); }, { 0, 1, -1, -100 }, { 0, 0.731059f, -0.268941f, 0 } },
        { "exp", [](const Tensor& t) { return exp(t); }, { 0, 1, -1 }, { 1, e, 1 / e } },
        { "log", [](const Tensor& t) { return log(t); }, { 1, e }, { 0, 1 } },
        { "sqrt", [](const Tensor& t) { return sqrt(t); }, { 0, 4, 2.25f }, { 0, 2, 1.5f } },
        { "abs", [](const Tensor& t) { return abs(t); }, { -3, 0, 2 }, { 3, 0, 2 } },
        { "square", [](const Tensor& t) { return square(t); }, { -3, 0.5f }, { 9, 0.25f } },
        { "negate", [](const Tensor& t) { return -t; }, { -3, 2 }, { 3, -2 } },
        { "rsqrt", [](const Tensor& t) { return rsqrt(t); }, { 4, 0.01f, 0.25f }, { 0.5f, 10, 2 } },
        { "leakyRelu", [](const Tensor& t) { return leakyRelu(t); }, { -3, 0, 2 }, { -0.03f, 0, 2 } },
        { "leakyRelu slope 0.2", [](const Tensor& t) { return leakyRelu(t, 0.2f); }, { -3, 1 }, { -0.6f, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is needed even for simple entries such as log(e), because e itself is
        // rounded to float.
        expectValues(c.op(vec(c.input)), c.expected, 1e-5f);
    }
}

TEST(Ops, binaryOperationsBroadcastTrailingAxes)
{
    const Tensor a = Tensor::fromVector(std::vector<float> { 1, 2, 3, 4, 5, 6 }, { 2, 3 });
    const Tensor row = vec({ 10, 20, 30 });
    const Tensor column = Tensor::fromVector(std::vector<float> { 100, 200 }, { 2, 1 });
    // The row lines up with the last axis and is reused for both rows of a: 1 + 10 = 11 and 4 + 10
    // = 14.
    expectValues(a + row, { 11, 22, 33, 14, 25, 36 });
    // The column's axis of size 1 stretches over the three columns: the first row loses 100 and
    // the second 200, so 1 becomes -99 and 4 becomes -196.
    expectValues(a - column, { -99, -98, -97, -196, -195, -194 });
    expectValues(a * 2.0f, { 2, 4, 6, 8, 10, 12 });
    // The scalar is on the left here, so the operand order must be kept: 1 - 6 = -5, not 5.
    expectValues(1.0f - a, { 0, -1, -2, -3, -4, -5 });
    expectValues(a / row, { 0.1f, 0.1f, 0.1f, 0.4f, 0.25f, 0.2f });
    expectValues(maximum(a, Tensor::scalar(3.5f)), { 3.5f, 3.5f, 3.5f, 4, 5, 6 });
    expectValues(minimum(a, Tensor::scalar(3.5f)), { 1, 2, 3, 3.5f, 3.5f, 3.5f });
    // Both operands stretch: [2, 1] x [1, 3] -> [2, 3].
    const Tensor outer = column * Tensor::fromVector(std::vector<float> { 1, 2, 3 }, { 1, 3 });
    EXPECT_EQ(outer.shape(), (Shape { 2, 3 }));
    expectValues(outer, { 100, 200, 300, 200, 400, 600 });
    // A middle axis stretches across a rank-3 operand.
    const Tensor cube = Tensor::arange(0, 8, 1, DType::f32).reshape({ 2, 2, 2 });
    // The first block 0, 1, 2, 3 gets 0, 10, 0, 10 and the second block 4, 5, 6, 7 gets 0, 20, 0,
    // 20. Repeating along the wrong axis would give different sums.
    expectValues(
        cube + Tensor::fromVector(std::vector<float> { 0, 10, 0, 20 }, { 2, 1, 2 }), { 0, 11, 2, 13, 4, 25, 6, 27 });
}

TEST(Ops, resultTypesFollowTheOperands)
{
    const Tensor h = Tensor::ones({ 2 }, DType::f16);
    EXPECT_EQ((h + h).dtype(), DType::f16);
    // A float scalar does not widen a half-precision tensor.
    EXPECT_EQ((h * 3.0f).dtype(), DType::f16);
    // Neither half format can represent all values of the other: f16 has more precision and bf16
    // more range. Mixing them therefore widens to f32.
    EXPECT_EQ((h + Tensor::ones({ 2 }, DType::bf16)).dtype(), DType::f32);
    EXPECT_EQ((Tensor::arange(0, 2) + Tensor::arange(0, 2)).dtype(), DType::i32);
    // Integer operands stay integer when added, but sigmoid yields fractions, so an integer input
    // gives f32.
    EXPECT_EQ(sigmoid(Tensor::arange(0, 2)).dtype(), DType::f32);
    EXPECT_EQ(sigmoid(Tensor::ones({ 2 }, DType::bf16)).dtype(), DType::bf16);
}

TEST(Ops, reductionsAlongAnAxis)
{
    const Tensor a = Tensor::fromVector(std::vector<float> { 1, 5, 3, -4, 2, 8 }, { 2, 3 });
    // Axis 0 is summed away, leaving one value per column: 1 - 4 = -3, 5 + 2 = 7 and 3 + 8 = 11.
    expectValues(sum(a, 0), { -3, 7, 11 });
    // A negative axis counts from the end, so -1 means the columns of this matrix.
    expectValues(sum(a, -1), { 9, 6 });
    // Keeping the reduced axis with size 1 lets the result broadcast against the original tensor.
    EXPECT_EQ(sum(a, 1, KeepDims::yes).shape(), (Shape { 2, 1 }));
    expectValues(mean(a, 1), { 3, 2 });
    expectValues(max(a, 1), { 5, 8 });
    expectValues(max(a, 0), { 1, 5, 8 });
    // Without an axis the sum runs over all elements and the result is read as a single item.
    EXPECT_FLOAT_EQ(sum(a).item(), 15.0f);
    // The entry [i, j, k] holds 12i + 4j + k, so summing over j for i = 0 and k = 0 gives 0 + 4 +
    // 8 = 12, and each further k adds 3.
    const Tensor cube = Tensor::arange(0, 24, 1, DType::f32).reshape({ 2, 3, 4 });
    // Middle axis: out[i, k] = sum_j in[i, j, k].
    expectValues(sum(cube, 1).slice(0, 0, 1), { 12, 15, 18, 21 });
}

TEST(Ops, varianceIsThePopulationVarianceAlongAnAxis)
{
    // The divisor is the count n, not n - 1. The first row 1, 2, 3 has mean 2 and gives (1 + 0 +
    // 1) / 3 = 0.667, where dividing by n - 1 would give 1. The last row 0, 0, 6 gives (4 + 4 +
    // 16) / 3 = 8.
    const Tensor a = Tensor::fromVector(std::vector<float> { 1, 2, 3, 4, 5, 7, 0, 0, 6 }, { 3, 3 });
    expectValues(variance(a, 0), { 2.8888889f, 4.2222222f, 2.8888889f });
    expectValues(variance(a, -1, KeepDims::yes), { 0.6666667f, 1.5555556f, 8.0f });
    EXPECT_EQ(variance(a, -1, KeepDims::yes).shape(), (Shape { 3, 1 }));

    // A large offset over a long axis: float running sums would leave nothing of a variance of 1.
    std::vector<float> samples(160000);
    // Values alternate between 1001 and 999, so the mean is 1000 and the variance exactly 1. A sum
    // of their squares reaches about 1.6e11, where neighbouring floats lie 16384 apart.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 1000.0f + (i % 2 == 0 ? 1.0f : -1.0f);
    EXPECT_NEAR(variance(vec(samples), 0).item(), 1.0f, 1e-5f);
    // Constant input has no spread at all (what the normalisation of a silent window meets).
    EXPECT_EQ(variance(Tensor::zeros({ 4, 2 }), 0).toFloats(), (std::vector<float> { 0, 0 }));
}
