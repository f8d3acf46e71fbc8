// LSTMStack.h - several LSTM layers under the keys "layers.0", "layers.1", ...; its owner runs them.
#pragma once

#include "MLXCommon/LSTMLayer.h"

#include <memory>
#include <vector>

namespace MLXCommon {

class LSTMStack : public Platform::Tensor::nn::Module {
public:
    explicit LSTMStack(std::vector<std::shared_ptr<LSTMLayer>> layers);

    const std::vector<std::shared_ptr<LSTMLayer>>& layers() const { return m_layers; }

private:
    std::vector<std::shared_ptr<LSTMLayer>> m_layers;
};

// Runs two stacks as a bidirectional LSTM over x [..., T, W]: per layer pair k, the forward layer
// reads x in order, the backward layer reads it reversed in time (its output reversed back), and
// the two are joined forward first -> [..., T, 2H]. Returns x unchanged for an empty forward
// stack. The backward stack must have at least as many layers as the forward one.
Platform::Tensor::Tensor bidirectionalLSTM(
    const Platform::Tensor::Tensor& x, const LSTMStack& forward, const LSTMStack& backward);

} // namespace MLXCommon
