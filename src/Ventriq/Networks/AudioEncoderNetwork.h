// AudioEncoderNetwork.h - the native network behind AudioEncoder.mlmodelc: Whisper's audio encoder.
//
// Two convolutions of width 3 with GELU (the second of stride 2) take the [mels, 3000] spectrogram to
// 1500 positions, the checkpoint's sinusoidal positions are added, then pre-norm blocks of multi-head
// self-attention and a GELU feed-forward layer, and a final layer norm. Output [1, D, 1, 1500], float16.
// With `cpuOnly` the weights stay in their stored element type and are widened per product into one
// scratch matrix for float32 sgemm; otherwise they are quantized at load and multiplied in 8-bit integers
// where the processor can (WeightMatrix). The contract is WhisperVariantFolder::audioEncoderManifest. predict()
// reuses scratch memory between calls (the runtime serialises them).
#pragma once

#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/Async/ComputeLoop.h"
#include "Ventriq/Networks/WeightMatrix.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <memory>
#include <span>
#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace Ventriq::Networks {

class AudioEncoderNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // Reads and checks the weights (CompiledWeights::read); throws as it does.
    explicit AudioEncoderNetwork(const Platform::ModelRuntime::NativeNetworkContext& context);
    ~AudioEncoderNetwork() override;

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

    // The encoder over a [mels][3000] spectrogram, as [1500][D] floats (position-major).
    std::vector<float> encode(std::span<const float> mel);

    const WhisperDimensions& dimensions() const;

    struct Weights;

private:
    void selfAttention(const Weights& weights, std::size_t layer, std::vector<float>& x);
    void feedForward(const Weights& weights, std::size_t layer, std::vector<float>& x);

    std::unique_ptr<Weights> m_weights;
    Platform::Async::ComputeLoop m_loop;
    // Scratch reused across calls.
    ProductScratch m_products;
    std::vector<float> m_normed;
    std::vector<float> m_wide;
    std::vector<float> m_attention;
};

} // namespace Ventriq::Networks
