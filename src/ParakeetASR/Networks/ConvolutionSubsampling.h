// ConvolutionSubsampling.h - the encoder's front: eight-fold reduction of the mel frames by a 3×3
// convolution and two depthwise-separable blocks, all stride 2 over (time, band), then a linear map of
// each frame's channels and bands to the model width.
//
// Frames at or past the valid length are zeroed before every convolution and after the last, so padding
// never reaches a valid output. Built once at load; forward() from one thread at a time (it reuses its working memory).
#pragma once

#include "ParakeetASR/Networks/NetworkWeights.h"
#include "ParakeetASR/Networks/PanelMatrix.h"

#include <cstdint>
#include <vector>

namespace Platform::Async {
class ComputeLoop;
}

namespace ParakeetASR::Networks {

class ConvolutionSubsampling {
public:
    // Reads encoder.pre_encode.* for `bands` mel bands; derives the channel count and the model width from
    // the tensors. Throws MLModelError (InvalidModel) for a missing or misshapen tensor.
    ConvolutionSubsampling(NetworkWeights& weights, int bands);

    int channels() const { return m_channels; }
    int width() const { return m_width; }

    // The length after one stride-2 step (kernel 3, padding 1): ⌈length / 2⌉.
    static std::int64_t halved(std::int64_t length) { return length <= 0 ? 0 : (length + 1) / 2; }
    // Output frames of `frames` input frames, and valid outputs of `valid` valid inputs.
    static std::int64_t outputLength(std::int64_t frames) { return halved(halved(halved(frames))); }

    // mel [bands][frames] (float16, row-major) with `valid` valid frames -> [outputLength(frames)][width].
    std::vector<float> forward(const _Float16* mel, int frames, int valid, Platform::Async::ComputeLoop& loop) const;
    // The same for float32 mel [bands][frames].
    std::vector<float> forward(const float* mel, int frames, int valid, Platform::Async::ComputeLoop& loop) const;
    // Its pointwise and output products with 8-bit codes switch to integer products.
    void useIntegerProducts();

private:
    struct Depthwise {
        std::vector<float> kernel; // [9][channels]
        std::vector<float> bias;
    };

    int m_bands = 0;
    int m_channels = 0;
    int m_width = 0;
    std::vector<float> m_firstKernel; // [9][channels]
    std::vector<float> m_firstBias;
    Depthwise m_depthwise[2];
    PanelMatrix m_pointwise[2];
    std::vector<float> m_pointwiseBias[2];
    PanelMatrix m_out; // inputs ordered band-major, channel-minor
    std::vector<float> m_outBias;
    // Working images of forward(), kept for the next call.
    mutable std::vector<float> m_image;
    mutable std::vector<float> m_mixed;
};

} // namespace ParakeetASR::Networks
