// InstanceNorm.h - normalises every channel of each sequence over time, then scales and shifts it.
//
// Parameters "weight" [dimensions] (ones) and "bias" [dimensions] (zeros). One thread at a time, like
// every module.
#pragma once

#include "Platform/Tensor/nn/Module.h"

namespace SpeechVAD {

class InstanceNorm : public Platform::Tensor::nn::Module {
public:
    // Keeps a constant input (a silent window) finite: its variance is 0.
    static constexpr float epsilon = 1e-5f;

    explicit InstanceNorm(int dimensions);

    // x [batch, time, channels] -> same shape: per batch entry and channel, (x − μ) / √(σ² + ε) ×
    // weight + bias, μ and σ² the mean and population variance over time.
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& x) const;

    int dimensions() const { return m_dimensions; }
    const Platform::Tensor::Tensor& weight() const { return parameter("weight"); }
    const Platform::Tensor::Tensor& bias() const { return parameter("bias"); }

private:
    int m_dimensions;
};

} // namespace SpeechVAD
