// Conv2d.h - 2-D convolution layer, channels last: "weight" [out, kh, kw, in / groups], "bias" [out].
#pragma once

#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/nn/Module.h"

#include <optional>

namespace Platform::Tensor::nn {

class Conv2d : public Module {
public:
    // Weight drawn uniformly from ±√(1 / (in * kh * kw)); bias zeros. Pairs are (height, width).
    Conv2d(int inputChannels, int outputChannels, Pair kernelSize, Pair stride = { 1, 1 }, Pair padding = { 0, 0 },
        Pair dilation = { 1, 1 }, int groups = 1, HasBias bias = HasBias::yes);

    // x [N, H, W, in] -> [N, Ho, Wo, out].
    Tensor operator()(const Tensor& x) const;

    const Tensor& weight() const { return parameter("weight"); }
    std::optional<Tensor> bias() const;

private:
    Pair m_stride;
    Pair m_padding;
    Pair m_dilation;
    int m_groups;
};

} // namespace Platform::Tensor::nn
