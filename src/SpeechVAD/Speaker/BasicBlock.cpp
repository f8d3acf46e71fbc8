// BasicBlock.cpp - the residual block's two convolutions and its shortcut.
#include "SpeechVAD/Speaker/BasicBlock.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"

#include <algorithm>

namespace SpeechVAD {

using Platform::Tensor::Tensor;
using Platform::Tensor::nn::Conv2d;

BasicBlock::BasicBlock(int inputChannels, int outputChannels, int stride)
    : m_conv1(std::make_shared<Conv2d>(inputChannels, outputChannels, Platform::Tensor::Pair { 3, 3 },
        Platform::Tensor::Pair { stride, stride }, Platform::Tensor::Pair { 1, 1 }))
    , m_conv2(std::make_shared<Conv2d>(outputChannels, outputChannels, Platform::Tensor::Pair { 3, 3 },
          Platform::Tensor::Pair { 1, 1 }, Platform::Tensor::Pair { 1, 1 }))
    , m_stride(stride)
{
    registerModule("conv1", m_conv1);
    registerModule("conv2", m_conv2);
    if (stride != 1 || inputChannels != outputChannels) {
        m_shortcut = std::make_shared<Conv2d>(
            inputChannels, outputChannels, Platform::Tensor::Pair { 1, 1 }, Platform::Tensor::Pair { stride, stride });
        registerModule("shortcut", m_shortcut);
    }
}

Tensor BasicBlock::operator()(const Tensor& x) const
{
    // The convolutions' outputs are fresh, so the activations and the residual sum overwrite them in place
    // rather than allocate and fill another tensor of the same size each.
    Tensor hidden = (*m_conv1)(x);
    for (float& v : hidden.mutableValues<float>())
        v = std::max(v, 0.0f);
    Tensor y = (*m_conv2)(hidden);
    const Tensor shortcut = m_shortcut ? (*m_shortcut)(x) : x.astype(Platform::Tensor::DType::f32);
    TAVRIN_INVARIANT(shortcut.shape() == y.shape(), "BasicBlock: the shortcut does not match the block's output");
    const std::span<const float> s = shortcut.values<float>();
    const std::span<float> out = y.mutableValues<float>();
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::max(out[i] + s[i], 0.0f);
    return y;
}

} // namespace SpeechVAD
