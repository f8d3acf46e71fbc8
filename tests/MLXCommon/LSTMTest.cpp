// LSTMTest.cpp - LSTM layers and the bidirectional pass against a hand-written reference.
#include "MLXCommon/LSTMStack.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace MLXCommon;
using namespace Platform::Tensor;

namespace {

double sigmoidOf(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Plain-loop LSTM over one sequence [T, in] with gate order input, forget, cell, output.
std::vector<std::vector<double>> referenceLSTM(const std::vector<std::vector<float>>& xs, const LSTMLayer& layer)
{
    const auto wx = layer.wx().toFloats();
    const auto wh = layer.wh().toFloats();
    const auto bias = layer.bias().toFloats();
    const std::size_t hidden = static_cast<std::size_t>(layer.hiddenSize());
    const std::size_t in = xs.front().size();
    std::vector<double> h(hidden, 0.0), c(hidden, 0.0);
    std::vector<std::vector<double>> outputs;
    for (const auto& x : xs) {
        std::vector<double> g(4 * hidden);
        for (std::size_t r = 0; r < 4 * hidden; ++r) {
            double acc = bias[r];
            for (std::size_t k = 0; k < in; ++k)
                acc += double(wx[r * in + k]) * x[k];
            for (std::size_t k = 0; k < hidden; ++k)
                acc += double(wh[r * hidden + k]) * h[k];
            g[r] = acc;
        }
        for (std::size_t j = 0; j < hidden; ++j) {
            const double i = sigmoidOf(g[j]), f = sigmoidOf(g[hidden + j]), z = std::tanh(g[2 * hidden + j]),
                         o = sigmoidOf(g[3 * hidden + j]);
            c[j] = f * c[j] + i * z;
            h[j] = o * std::tanh(c[j]);
        }
        outputs.push_back(h);
    }
    return outputs;
}

std::vector<std::vector<float>> rows(const Tensor& sequence)
{
    const auto values = sequence.toFloats();
    const auto width = static_cast<std::size_t>(sequence.dim(-1));
    std::vector<std::vector<float>> result;
    for (std::size_t start = 0; start < values.size(); start += width)
        result.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(start),
            values.begin() + static_cast<std::ptrdiff_t>(start + width));
    return result;
}

Tensor randomSequence(const Shape& shape, std::uint64_t seed)
{
    RandomGenerator generator(seed);
    return uniform(shape, -2.0f, 2.0f, generator);
}

} // namespace

TEST(LSTMLayer, parametersHaveTheFileNamesAndShapes)
{
    seed(1);
    const LSTMLayer layer(3, 4);
    EXPECT_EQ(layer.wx().shape(), (Shape { 16, 3 }));
    EXPECT_EQ(layer.wh().shape(), (Shape { 16, 4 }));
    EXPECT_EQ(layer.bias().shape(), (Shape { 16 }));
    for (float v : layer.wh().toFloats())
        EXPECT_LE(std::fabs(v), 0.5f);
    const LSTMStack stack({ std::make_shared<LSTMLayer>(3, 4), std::make_shared<LSTMLayer>(8, 4) });
    EXPECT_EQ(stack.parameters().count("layers.1.Wx"), 1u);
    EXPECT_EQ(stack.parameters().at("layers.1.Wx").shape(), (Shape { 16, 8 }));
}

TEST(LSTMLayer, sequencePassMatchesTheReferenceForEveryBatchEntry)
{
    seed(2);
    const LSTMLayer layer(3, 5);
    const Tensor x = randomSequence({ 2, 6, 3 }, 3);
    const Tensor out = layer(x);
    ASSERT_EQ(out.shape(), (Shape { 2, 6, 5 }));
    for (std::int64_t b = 0; b < 2; ++b) {
        const auto expected = referenceLSTM(rows(x.slice(0, b, b + 1)), layer);
        const auto actual = rows(out.slice(0, b, b + 1));
        for (std::size_t t = 0; t < expected.size(); ++t)
            for (std::size_t j = 0; j < expected[t].size(); ++j)
                EXPECT_NEAR(actual[t][j], expected[t][j], 1e-5) << t << "," << j;
    }
}

TEST(LSTMLayer, oneStepIsOutputGateTimesTanhOfInputTimesCandidate)
{
    seed(4);
    LSTMLayer layer(2, 1);
    layer.setWx(Tensor::fromVector(std::vector<float> { 1, 0, 0, 1, 1, 1, -1, 0 }, { 4, 2 }));
    layer.setBias(Tensor::fromVector(std::vector<float> { 0, 5, 0, 0.5f }, { 4 }));
    const Tensor x = Tensor::fromVector(std::vector<float> { 0.3f, -0.7f }, { 1, 2 });
    const double i = sigmoidOf(0.3), z = std::tanh(-0.4), o = sigmoidOf(-0.3 + 0.5);
    const Tensor out = layer(x);
    ASSERT_EQ(out.shape(), (Shape { 1, 1 }));
    EXPECT_NEAR(out.item(), o * std::tanh(i * z), 1e-6);
    // The shared cell update gives the same on the gate pre-activations.
    const auto [h, c]
        = lstmCellUpdate(Tensor::fromVector(std::vector<float> { 0.3f, 4.3f, -0.4f, 0.2f }, { 1, 4 }), std::nullopt);
    EXPECT_NEAR(h.item(), o * std::tanh(i * z), 1e-6);
    EXPECT_NEAR(c.item(), i * z, 1e-6);
}

TEST(BidirectionalLSTM, joinsForwardAndTimeReversedBackwardOutputs)
{
    seed(5);
    const Tensor x = randomSequence({ 1, 5, 3 }, 6);
    const LSTMStack none({});
    EXPECT_EQ(bidirectionalLSTM(x, none, none).toFloats(), x.toFloats());

    const LSTMStack forward({ std::make_shared<LSTMLayer>(3, 4) });
    const LSTMStack backward({ std::make_shared<LSTMLayer>(3, 4) });
    const Tensor out = bidirectionalLSTM(x, forward, backward);
    ASSERT_EQ(out.shape(), (Shape { 1, 5, 8 }));
    const auto joined = rows(out);
    const auto forwardRef = referenceLSTM(rows(x), *forward.layers()[0]);
    auto reversedInput = rows(x);
    std::reverse(reversedInput.begin(), reversedInput.end());
    const auto backwardRef = referenceLSTM(reversedInput, *backward.layers()[0]);
    for (std::size_t t = 0; t < 5; ++t)
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_NEAR(joined[t][j], forwardRef[t][j], 1e-5);
            // Step t of the backward half is the backward layer after reading steps 4..t.
            EXPECT_NEAR(joined[t][4 + j], backwardRef[4 - t][j], 1e-5);
        }

    const LSTMStack deepForward({ std::make_shared<LSTMLayer>(3, 4), std::make_shared<LSTMLayer>(8, 4) });
    const LSTMStack deepBackward({ std::make_shared<LSTMLayer>(3, 4), std::make_shared<LSTMLayer>(8, 4) });
    EXPECT_EQ(bidirectionalLSTM(x, deepForward, deepBackward).shape(), (Shape { 1, 5, 8 }));
}
