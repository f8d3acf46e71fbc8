// SortformerTransformerLayer.h - one block of the Sortformer network's transformer, normalised after each
// step: multi-head self-attention added to the frames, then a layer norm; a ReLU feed-forward added, then
// a layer norm. Every frame takes part (the step's frames are all valid).
//
// Built once at load; forward() from one thread at a time. Internal to SpeechVAD (it uses the Parakeet
// encoder's product kernels).
#pragma once

#include "ParakeetASR/Networks/NetworkWeights.h"
#include "ParakeetASR/Networks/PanelMatrix.h"
#include "Platform/Tensor/FusedAttention.h"

#include <vector>

namespace Platform::Async {
class ComputeLoop;
}

namespace SpeechVAD {

class SortformerTransformerLayer {
public:
    // Reads transformer_encoder.layers.<index>.* for width `width` and `heads` attention heads; the
    // feed-forward width comes from the tensors. Throws MLModelError (InvalidModel) for a missing or
    // misshapen tensor.
    SortformerTransformerLayer(ParakeetASR::Networks::NetworkWeights& weights, int index, int width, int heads);

    // x [frames][width] in place.
    void forward(std::vector<float>& x, int frames, Platform::Async::ComputeLoop& loop) const;

    // Matrices held as 8-bit codes switch to integer products, and the attention to bfloat16 where the
    // processor runs it.
    void useIntegerProducts();

private:
    struct Norm {
        std::vector<float> scale;
        std::vector<float> shift;
    };

    void attention(
        const std::vector<float>& x, int frames, std::vector<float>& out, Platform::Async::ComputeLoop& loop) const;
    // x = norm(x + update), frame by frame on the loop.
    void addAndNormalise(const Norm& norm, std::vector<float>& x, const std::vector<float>& update, int frames,
        Platform::Async::ComputeLoop& loop) const;

    int m_width;
    int m_heads;
    int m_headWidth;
    Platform::Tensor::AttentionKernels m_attentionKernels = Platform::Tensor::AttentionKernels::automatic;
    ParakeetASR::Networks::PanelMatrix m_queryKeyValue; // q, k and v stacked: 3·width outputs
    std::vector<float> m_queryKeyValueBias;
    ParakeetASR::Networks::PanelMatrix m_attentionOut;
    std::vector<float> m_attentionOutBias;
    Norm m_attentionNorm;
    ParakeetASR::Networks::PanelMatrix m_feedForwardIn, m_feedForwardOut;
    std::vector<float> m_feedForwardInBias, m_feedForwardOutBias;
    Norm m_feedForwardNorm;
};

} // namespace SpeechVAD
