// Conv2d.cpp - 2-D convolution layer.
#include "Platform/Tensor/nn/Conv2d.h"

#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Random.h"

#include <cmath>

namespace Platform::Tensor::nn {

// Registers the weight and optional bias of a 2-D convolution and passes both to conv2d, looked up
// anew on each call. Four input channels with a 2 by 2 kernel give a scale of √(1/16) = 0.25.
Conv2d::Conv2d(int inputChannels, int outputChannels, Pair kernelSize, Pair stride, Pair padding, Pair dilation,
    int groups, HasBias bias)
    : m_stride(stride)
    , m_padding(padding)
    , m_dilation(dilation)
    , m_groups(groups)
{
    const float scale = std::sqrt(1.0f / static_cast<float>(inputChannels * kernelSize.first * kernelSize.second));
    registerParameter("weight",
        uniform({ outputChannels, kernelSize.first, kernelSize.second, inputChannels / groups }, -scale, scale));
    if (bias == HasBias::yes)
        registerParameter("bias", Tensor::zeros({ outputChannels }));
}

std::optional<Tensor> Conv2d::bias() const
{
    if (!hasParameter("bias"))
        return std::nullopt;
    return parameter("bias");
}

Tensor Conv2d::operator()(const Tensor& x) const
{
    // An absent bias travels as an empty optional, so no separate addition follows here.
    return conv2d(x, weight(), m_stride, m_padding, m_dilation, m_groups, bias());
}

} // namespace Platform::Tensor::nn
