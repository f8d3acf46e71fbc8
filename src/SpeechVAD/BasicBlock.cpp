// BasicBlock.cpp - the residual block's two convolutions and its shortcut.
#include "SpeechVAD/BasicBlock.h"

#include "Platform/Tensor/Ops.h"

namespace SpeechVAD {

using Platform::Tensor::Tensor;
using Platform::Tensor::nn::Conv2d;

// Adds the input, or a 1x1 convolution of it, to the output of two 3x3 convolutions, with a ReLU
// between them and another after the sum. Each convolution is held both as a typed member, which
// the call uses, and as a registered child, which puts its parameters in the module tree.
BasicBlock::BasicBlock(int inputChannels, int outputChannels, int stride)
    : m_conv1(std::make_shared<Conv2d>(inputChannels, outputChannels, Platform::Tensor::Pair { 3, 3 },
        Platform::Tensor::Pair { stride, stride }, Platform::Tensor::Pair { 1, 1 }))
    , m_conv2(std::make_shared<Conv2d>(outputChannels, outputChannels, Platform::Tensor::Pair { 3, 3 },
          Platform::Tensor::Pair { 1, 1 }, Platform::Tensor::Pair { 1, 1 }))
    , m_stride(stride)
{
    registerModule("conv1", m_conv1);
    registerModule("conv2", m_conv2);
    // The sum needs matching shapes: a change from 32 to 64 channels, or a stride of 2, means x
    // cannot be added as it is.
    if (stride != 1 || inputChannels != outputChannels) {
        m_shortcut = std::make_shared<Conv2d>(
            inputChannels, outputChannels, Platform::Tensor::Pair { 1, 1 }, Platform::Tensor::Pair { stride, stride });
        registerModule("shortcut", m_shortcut);
    }
}

Tensor BasicBlock::operator()(const Tensor& x) const
{
    const Tensor y = (*m_conv2)(Platform::Tensor::relu((*m_conv1)(x)));
    return Platform::Tensor::relu(y + (m_shortcut ? (*m_shortcut)(x) : x));
}

} // namespace SpeechVAD
