// WeSpeakerNetwork.h - the speaker-embedding network: a 34-layer residual network without normalisation
// layers over 80-band log-mel features, statistics pooling over time and a linear layer to 256 values of
// unit length (the published sizes: 32 channels in the first stage, doubling in each of the next three;
// other sizes serve small test models).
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
    struct Size {
        // Channels of the first stage; the later stages have 2, 4 and 8 times as many.
        int channels = 32;
        int embeddingDimension = 256;
        bool operator==(const Size&) const = default;
    };

    // The published size. (Not a default argument: g++ refuses one of a nested type with member
    // initialisers.)
    WeSpeakerNetwork();
    explicit WeSpeakerNetwork(Size size);
    ~WeSpeakerNetwork() override;

    // The size `weights` describe ("conv1.weight" [c, 3, 3, 1], "embedding.weight" [e, 160 c]); the
    // published size when they describe none or one beyond 64 channels or 1024 values, so that loading
    // then names the misfit.
    static Size sizeFor(const Platform::Tensor::nn::ParameterMap& weights);

    // features [1, frames, 80, 1] -> [1, embeddingDimension], unit length (up to a 1e-10 guard). At least
    // one frame.
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& features) const;

    const Size& size() const { return m_size; }
    static constexpr int publishedEmbeddingDimension = 256;

private:
    Size m_size;
    std::shared_ptr<Platform::Tensor::nn::Conv2d> m_conv1;
    std::vector<std::vector<std::shared_ptr<BasicBlock>>> m_layers;
    std::shared_ptr<Platform::Tensor::nn::Linear> m_embedding;
};

} // namespace SpeechVAD
