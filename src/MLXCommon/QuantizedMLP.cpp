// QuantizedMLP.cpp - gated feed-forward block.
#include "MLXCommon/QuantizedMLP.h"

#include "Platform/Tensor/Ops.h"

namespace MLXCommon {

using Platform::Tensor::Tensor;
using Platform::Tensor::nn::HasBias;
using Platform::Tensor::nn::QuantizedLinear;

QuantizedMLP::QuantizedMLP(int dimensions, int hiddenDimensions, int groupSize, int bits)
    : m_gateProj(std::make_shared<QuantizedLinear>(dimensions, hiddenDimensions, HasBias::no, groupSize, bits))
    , m_upProj(std::make_shared<QuantizedLinear>(dimensions, hiddenDimensions, HasBias::no, groupSize, bits))
    , m_downProj(std::make_shared<QuantizedLinear>(hiddenDimensions, dimensions, HasBias::no, groupSize, bits))
{
    registerModule("gate_proj", m_gateProj);
    registerModule("up_proj", m_upProj);
    registerModule("down_proj", m_downProj);
}

Tensor QuantizedMLP::operator()(const Tensor& x) const
{
    return (*m_downProj)(Platform::Tensor::silu((*m_gateProj)(x)) * (*m_upProj)(x));
}

void QuantizedMLP::setGateProj(std::shared_ptr<QuantizedLinear> layer)
{
    replaceModule("gate_proj", layer);
    m_gateProj = std::move(layer);
}

void QuantizedMLP::setUpProj(std::shared_ptr<QuantizedLinear> layer)
{
    replaceModule("up_proj", layer);
    m_upProj = std::move(layer);
}

void QuantizedMLP::setDownProj(std::shared_ptr<QuantizedLinear> layer)
{
    replaceModule("down_proj", layer);
    m_downProj = std::move(layer);
}

} // namespace MLXCommon
