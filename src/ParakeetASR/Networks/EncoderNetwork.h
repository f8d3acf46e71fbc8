// EncoderNetwork.h - the native network behind encoder.mlmodelc: the FastConformer audio encoder.
//
// Contract (model.json): inputs "mel" float16 [1, bands, frames] (frames may be declared flexible, -1)
// and "length" int32 [1] (valid mel frames); outputs "encoded" float16 [1, frames / 8 rounded up, width]
// frame-major and "encoded_length" int32 [1] (valid encoder frames, the length halved and rounded up
// three times). Weights: one safetensors file under the checkpoint's names (encoder.pre_encode.*,
// encoder.layers.N.*), matrices in float16 or 8-bit codes; header metadata "xscaling" ("true" or
// "false", default true) says whether the subsampled frames are scaled by √width.
// The runtime serialises predict(); the network keeps only a cache of positional tables between calls.
#pragma once

#include "ParakeetASR/Networks/ConformerLayer.h"
#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <map>
#include <memory>
#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace ParakeetASR::Networks {

class EncoderNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // Reads the weights of the context's one weight file and checks them against the declared features.
    // Throws MLModelError (InvalidModel) naming the feature, file or tensor that does not fit.
    // `threads` participants share each step (at least 1).
    EncoderNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads);
    ~EncoderNetwork() override;

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

    int width() const { return m_width; }
    int layerCount() const { return static_cast<int>(m_layers.size()); }

    // Frames [frames][width] for mel [bands][frames] with `valid` valid frames (the arithmetic of
    // predict(), for callers that hold plain arrays).
    std::vector<float> encode(const _Float16* mel, int frames, int valid);

private:
    const std::vector<float>& positions(int frames);

    int m_bands = 0;
    int m_width = 0;
    bool m_scaleInput = true;
    std::unique_ptr<ConvolutionSubsampling> m_subsampling;
    std::vector<std::unique_ptr<ConformerLayer>> m_layers;
    std::map<int, std::vector<float>> m_positions;
    Platform::Async::ComputeLoop m_loop;
};

} // namespace ParakeetASR::Networks
