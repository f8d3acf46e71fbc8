// WeSpeakerNetwork.h - the speaker-embedding network: a 34-layer residual network without normalisation
// layers over 80-band log-mel features, statistics pooling over time and a linear layer to 256 values of
// unit length.
//
// Keys "conv1", "layer1.0" ... "layer4.2" (3, 4, 6 and 3 blocks of BasicBlock), "embedding"; convolution
// weights channels last [out, kh, kw, in]. Random until loaded. One thread at a time per instance.
#pragma once

#include "Platform/Tensor/nn/Conv2d.h"
#include "Platform/Tensor/nn/Linear.h"
#include "SpeechVAD/Speaker/BasicBlock.h"

#include <memory>
#include <vector>

namespace SpeechVAD {

class WeSpeakerNetwork : public Platform::Tensor::nn::Module {
public:
    WeSpeakerNetwork();
    ~WeSpeakerNetwork() override;

    // features [1, frames, 80, 1] -> [1, 256], unit length (up to a 1e-10 guard). At least one frame.
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& features) const;

    static constexpr int embeddingDimension = 256;

private:
    std::shared_ptr<Platform::Tensor::nn::Conv2d> m_conv1;
    std::vector<std::vector<std::shared_ptr<BasicBlock>>> m_layers;
    std::shared_ptr<Platform::Tensor::nn::Linear> m_embedding;
};

} // namespace SpeechVAD
