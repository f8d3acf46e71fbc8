// LSTMLayer.h - one unidirectional LSTM with a combined input projection.
//
// Parameters "Wx" [4H, in], "Wh" [4H, H] and "bias" [4H] (F32); along 4H the gates are input,
// forget, cell candidate, output. There is no separate recurrent bias.
#pragma once

#include "Platform/Tensor/nn/Module.h"

#include <optional>
#include <utility>

namespace MLXCommon {

// One cell update from gate pre-activations `gates` [..., 4H] and the previous cell state (absent:
// the first step, which has no forget term). Returns (new h, new c), each [..., H].
std::pair<Platform::Tensor::Tensor, Platform::Tensor::Tensor> lstmCellUpdate(
    const Platform::Tensor::Tensor& gates, const std::optional<Platform::Tensor::Tensor>& previousCell);

class LSTMLayer : public Platform::Tensor::nn::Module {
public:
    // Weights drawn uniformly from ±1/√hiddenSize (process-wide random generator).
    LSTMLayer(int inputSize, int hiddenSize);

    // A sequence [..., T, in] (T >= 1) -> the hidden state of every step [..., T, H], starting
    // from zero state.
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& x) const;

    int hiddenSize() const { return m_hiddenSize; }
    const Platform::Tensor::Tensor& wx() const { return parameter("Wx"); }
    void setWx(Platform::Tensor::Tensor value) { setParameter("Wx", std::move(value)); }
    const Platform::Tensor::Tensor& wh() const { return parameter("Wh"); }
    void setWh(Platform::Tensor::Tensor value) { setParameter("Wh", std::move(value)); }
    const Platform::Tensor::Tensor& bias() const { return parameter("bias"); }
    void setBias(Platform::Tensor::Tensor value) { setParameter("bias", std::move(value)); }

private:
    int m_hiddenSize;
};

} // namespace MLXCommon
