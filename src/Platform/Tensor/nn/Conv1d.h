// Conv1d.h - 1-D convolution layer, channels last: "weight" [out, kernel, in / groups], "bias" [out].
#pragma once

#include "Platform/Tensor/nn/Module.h"

#include <optional>

namespace Platform::Tensor::nn {

class Conv1d : public Module {
public:
    // Weight drawn uniformly from ±√(1 / (in * kernel)); bias zeros.
    Conv1d(int inputChannels, int outputChannels, int kernelSize, int stride = 1, int padding = 0, int dilation = 1,
        int groups = 1, HasBias bias = HasBias::yes);

    // x [N, L, in] -> [N, Lout, out].
    Tensor operator()(const Tensor& x) const;

    const Tensor& weight() const { return parameter("weight"); }
    std::optional<Tensor> bias() const;

private:
    int m_stride;
    int m_padding;
    int m_dilation;
    int m_groups;
};

} // namespace Platform::Tensor::nn
