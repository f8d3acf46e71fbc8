// Linear.h - affine layer y = x * weightᵀ + bias; parameters "weight" [out, in] and "bias" [out].
#pragma once

#include "Platform/Tensor/nn/Module.h"

#include <optional>

namespace Platform::Tensor::nn {

class Linear : public Module {
public:
    // Weights and bias drawn uniformly from ±1/√inputDims (the process-wide random generator).
    Linear(int inputDims, int outputDims, HasBias bias = HasBias::yes);

    // x [..., in] -> [..., out].
    Tensor operator()(const Tensor& x) const;

    const Tensor& weight() const { return parameter("weight"); }
    std::optional<Tensor> bias() const;
};

} // namespace Platform::Tensor::nn
