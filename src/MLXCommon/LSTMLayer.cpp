// LSTMLayer.cpp - LSTM sequence pass: one input projection, then the recurrent product per step.
#include "MLXCommon/LSTMLayer.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Random.h"

#include <cmath>
#include <vector>

namespace MLXCommon {

using Platform::Tensor::Tensor;

std::pair<Tensor, Tensor> lstmCellUpdate(const Tensor& gates, const std::optional<Tensor>& previousCell)
{
    const auto parts = Platform::Tensor::split(gates, 4, -1);
    const Tensor i = Platform::Tensor::sigmoid(parts[0]);
    const Tensor f = Platform::Tensor::sigmoid(parts[1]);
    const Tensor z = Platform::Tensor::tanh(parts[2]);
    const Tensor o = Platform::Tensor::sigmoid(parts[3]);
    const Tensor c = previousCell ? f * *previousCell + i * z : i * z;
    const Tensor h = o * Platform::Tensor::tanh(c);
    return { h, c };
}

LSTMLayer::LSTMLayer(int inputSize, int hiddenSize)
    : m_hiddenSize(hiddenSize)
{
    const float scale = 1.0f / std::sqrt(static_cast<float>(hiddenSize));
    registerParameter("Wx", Platform::Tensor::uniform({ 4 * hiddenSize, inputSize }, -scale, scale));
    registerParameter("Wh", Platform::Tensor::uniform({ 4 * hiddenSize, hiddenSize }, -scale, scale));
    registerParameter("bias", Platform::Tensor::uniform({ 4 * hiddenSize }, -scale, scale));
}

Tensor LSTMLayer::operator()(const Tensor& x) const
{
    TAVRIN_INVARIANT(x.ndim() >= 2, "LSTMLayer: input needs a time axis and a feature axis");
    const std::int64_t steps = x.dim(-2);
    TAVRIN_INVARIANT(steps >= 1, "LSTMLayer: empty sequence");
    // All input projections at once, bias folded into the product.
    const Tensor projected = Platform::Tensor::linear(x, wx(), bias());
    std::vector<Tensor> hidden;
    hidden.reserve(static_cast<std::size_t>(steps));
    std::optional<Tensor> h;
    std::optional<Tensor> c;
    for (std::int64_t t = 0; t < steps; ++t) {
        Tensor gates = projected.slice(-2, t, t + 1).squeeze(-2);
        if (h)
            gates = gates + Platform::Tensor::linear(*h, wh());
        auto [newH, newC] = lstmCellUpdate(gates, c);
        h = newH;
        c = newC;
        hidden.push_back(newH);
    }
    return Platform::Tensor::stack(hidden, -2);
}

} // namespace MLXCommon
