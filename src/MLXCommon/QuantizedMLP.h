// QuantizedMLP.h - gated feed-forward block down(silu(gate(x)) * up(x)) over quantized linear layers.
//
// Sub-modules "gate_proj" and "up_proj" (dimensions -> hiddenDimensions) and "down_proj"
// (hiddenDimensions -> dimensions), all without bias, with one group size and bit width. They start
// with quantized random weights that a weight update replaces.
#pragma once

#include "Platform/Tensor/nn/Module.h"
#include "Platform/Tensor/nn/QuantizedLinear.h"

#include <memory>

namespace MLXCommon {

class QuantizedMLP : public Platform::Tensor::nn::Module {
public:
    QuantizedMLP(int dimensions, int hiddenDimensions, int groupSize, int bits);

    // x [..., dimensions] -> [..., dimensions].
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& x) const;

    Platform::Tensor::nn::QuantizedLinear& gateProj() const { return *m_gateProj; }
    void setGateProj(std::shared_ptr<Platform::Tensor::nn::QuantizedLinear> layer);
    Platform::Tensor::nn::QuantizedLinear& upProj() const { return *m_upProj; }
    void setUpProj(std::shared_ptr<Platform::Tensor::nn::QuantizedLinear> layer);
    Platform::Tensor::nn::QuantizedLinear& downProj() const { return *m_downProj; }
    void setDownProj(std::shared_ptr<Platform::Tensor::nn::QuantizedLinear> layer);

private:
    std::shared_ptr<Platform::Tensor::nn::QuantizedLinear> m_gateProj;
    std::shared_ptr<Platform::Tensor::nn::QuantizedLinear> m_upProj;
    std::shared_ptr<Platform::Tensor::nn::QuantizedLinear> m_downProj;
};

} // namespace MLXCommon
