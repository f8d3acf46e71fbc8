// LSTMStack.cpp - LSTM stacks and the bidirectional pass.
#include "MLXCommon/LSTMStack.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"

namespace MLXCommon {

using Platform::Tensor::Tensor;

// Registers a list of LSTM layers as submodules and runs two such stacks as a bidirectional LSTM,
// feeding each pair's joined output to the next pair.
LSTMStack::LSTMStack(std::vector<std::shared_ptr<LSTMLayer>> layers)
    : m_layers(std::move(layers))
{
    registerModules("layers", m_layers);
}

Tensor bidirectionalLSTM(const Tensor& x, const LSTMStack& forward, const LSTMStack& backward)
{
    TAVRIN_INVARIANT(backward.layers().size() >= forward.layers().size(),
        "bidirectionalLSTM: backward stack has fewer layers than the forward one");
    Tensor sequence = x;
    for (std::size_t k = 0; k < forward.layers().size(); ++k) {
        const std::int64_t steps = sequence.dim(-2);
        // For 4 steps the indices are 3, 2, 1, 0.
        const Tensor reversed = Tensor::arange(steps - 1, -1, -1);
        const Tensor f = (*forward.layers()[k])(sequence);
        // The second reversal lines up step t of both directions before they are joined.
        const Tensor r = (*backward.layers()[k])(sequence.take(reversed, -2)).take(reversed, -2);
        sequence = Platform::Tensor::concatenate({ f, r }, -1);
    }
    return sequence;
}

} // namespace MLXCommon
