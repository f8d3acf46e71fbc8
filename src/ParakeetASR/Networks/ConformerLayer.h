// ConformerLayer.h - one layer of the encoder: half-step feed-forward, relative-position multi-head
// self-attention, convolution module, second half-step feed-forward, each after a layer norm and added
// to the frames, then a closing layer norm.
//
// Frames at or past the valid length take no part in attention (as keys or queries) and are zeroed
// before the depthwise convolution, so they never change a valid frame. Built once at load;
// forward() from one thread at a time.
#pragma once

#include "ParakeetASR/Networks/NetworkWeights.h"
#include "ParakeetASR/Networks/PanelMatrix.h"
#include "Platform/Tensor/FusedAttention.h"

#include <vector>

namespace Platform::Async {
class ComputeLoop;
}

namespace ParakeetASR::Networks {

class ConformerLayer {
public:
    // Reads encoder.layers.<index>.* for model width `width` and `heads` attention heads; the
    // feed-forward width and the depthwise kernel come from the tensors. Throws MLModelError
    // (InvalidModel) for a missing or misshapen tensor.
    ConformerLayer(NetworkWeights& weights, int index, int width, int heads);

    // x [frames][width] in place. positions [2·frames − 1][width]: the sinusoidal table of relative
    // positions frames − 1 down to −(frames − 1).
    void forward(std::vector<float>& x, int frames, int valid, const std::vector<float>& positions,
        Platform::Async::ComputeLoop& loop) const;

    // Projections, feed-forward and pointwise convolutions with 8-bit codes switch to integer products
    // (PanelMatrix::useIntegerProducts); when they do, the attention follows in bfloat16 where the processor
    // runs it (float32 otherwise).
    void useIntegerProducts();

private:
    struct Norm {
        std::vector<float> scale;
        std::vector<float> shift;
    };
    struct FeedForward {
        Norm norm;
        PanelMatrix in, out;
        std::vector<float> inBias, outBias;
    };

    void feedForward(
        const FeedForward& block, std::vector<float>& x, int frames, Platform::Async::ComputeLoop& loop) const;
    void attention(std::vector<float>& x, int frames, int valid, const std::vector<float>& positions,
        Platform::Async::ComputeLoop& loop) const;
    void convolution(std::vector<float>& x, int frames, int valid, Platform::Async::ComputeLoop& loop) const;
    void normalise(const Norm& norm, const float* x, float* y, int frames, Platform::Async::ComputeLoop& loop) const;
    // x += factor · update, frame by frame on the loop.
    void addResidual(std::vector<float>& x, const std::vector<float>& update, float factor, int frames,
        Platform::Async::ComputeLoop& loop) const;

    int m_width;
    int m_heads;
    int m_headWidth;
    int m_kernel = 0;
    Platform::Tensor::AttentionKernels m_attentionKernels = Platform::Tensor::AttentionKernels::automatic;
    FeedForward m_feedForward[2];
    Norm m_attentionNorm, m_convolutionNorm, m_outNorm;
    PanelMatrix m_queryKeyValue; // q, k and v stacked: 3·width outputs
    std::vector<float> m_queryKeyValueBias;
    PanelMatrix m_position; // no bias
    PanelMatrix m_attentionOut;
    std::vector<float> m_attentionOutBias;
    std::vector<float> m_biasU, m_biasV; // [heads · headWidth]
    PanelMatrix m_pointwiseIn; // 2·width outputs, then GLU
    std::vector<float> m_pointwiseInBias;
    std::vector<float> m_depthwise; // [kernel][width], batch norm folded in
    std::vector<float> m_depthwiseBias;
    PanelMatrix m_pointwiseOut;
    std::vector<float> m_pointwiseOutBias;
};

} // namespace ParakeetASR::Networks
