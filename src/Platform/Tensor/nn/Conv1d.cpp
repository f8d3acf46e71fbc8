// Conv1d.cpp - 1-D convolution layer.
#include "Platform/Tensor/nn/Conv1d.h"

#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Random.h"

#include <cmath>

namespace Platform::Tensor::nn {

// Registers the weight and optional bias of a 1-D convolution and leaves the arithmetic to conv1d,
// reading both by key on each call so replaced parameters take effect at once. Four input channels
// and a kernel of 4 give a scale of √(1/16) = 0.25.
Conv1d::Conv1d(int inputChannels, int outputChannels, int kernelSize, int stride, int padding, int dilation, int groups,
    HasBias bias)
    : m_stride(stride)
    , m_padding(padding)
    , m_dilation(dilation)
    , m_groups(groups)
{
    const float scale = std::sqrt(1.0f / static_cast<float>(inputChannels * kernelSize));
    registerParameter("weight", uniform({ outputChannels, kernelSize, inputChannels / groups }, -scale, scale));
    if (bias == HasBias::yes)
        registerParameter("bias", Tensor::zeros({ outputChannels }));
}

std::optional<Tensor> Conv1d::bias() const
{
    if (!hasParameter("bias"))
        return std::nullopt;
    return parameter("bias");
}

Tensor Conv1d::operator()(const Tensor& x) const
{
    Tensor y = conv1d(x, weight(), m_stride, m_padding, m_dilation, m_groups);
    // The bias has shape [out] and lines up with the last, channel axis of y.
    if (hasParameter("bias"))
        y = y + parameter("bias");
    return y;
}

} // namespace Platform::Tensor::nn
