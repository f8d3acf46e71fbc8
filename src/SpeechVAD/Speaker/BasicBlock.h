// BasicBlock.h - one residual block of the speaker-embedding network: two 3 × 3 convolutions with a
// ReLU between them, added to the input (or to its 1 × 1 strided projection) and passed through a ReLU.
// Channels last; no normalisation layers.
#pragma once

#include "Platform/Tensor/nn/Conv2d.h"

#include <memory>

namespace SpeechVAD {

class BasicBlock : public Platform::Tensor::nn::Module {
public:
    // Keys "conv1", "conv2" and, when the block changes the shape (stride 2), "shortcut".
    BasicBlock(int inputChannels, int outputChannels, int stride);

    // x [1, H, W, in] -> [1, ceil(H / stride), ceil(W / stride), out].
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& x) const;

    int stride() const { return m_stride; }
    bool hasShortcut() const { return m_shortcut != nullptr; }

private:
    std::shared_ptr<Platform::Tensor::nn::Conv2d> m_conv1;
    std::shared_ptr<Platform::Tensor::nn::Conv2d> m_conv2;
    std::shared_ptr<Platform::Tensor::nn::Conv2d> m_shortcut;
    int m_stride;
};

} // namespace SpeechVAD
