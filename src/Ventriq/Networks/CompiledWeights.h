// CompiledWeights.h - the weight file of a compiled Whisper model, read and checked against the model's
// declared contract.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/Tensor/FusedAttention.h"
#include "Platform/Tensor/Tensor.h"
#include "Ventriq/Networks/WeightMatrix.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace Ventriq::Networks {

struct CompiledWeights {
    WhisperDimensions dimensions;
    std::map<std::string, Platform::Tensor::Tensor> tensors;

    using Layouts = std::vector<WhisperTensorLayout> (WhisperDimensions::*)() const;
    using Contract = Platform::ModelRuntime::CompiledModelManifest (*)(const WhisperDimensions&);

    // Reads the context's one weight file: the sizes from its metadata, then every tensor of `layouts`
    // with its shape. The model's declared features must be those `contract` gives for these sizes.
    // Throws MLModelError (InvalidModel) for another contract or weight-file count, WhisperCheckpointError
    // for a missing or misshapen tensor or bad metadata, SafetensorsError for an unreadable file.
    static CompiledWeights read(
        const Platform::ModelRuntime::NativeNetworkContext& context, Layouts layouts, Contract contract);

    // Removes a tensor (checked present by read()) and hands it over, so its memory goes as soon as the
    // caller has laid it out anew.
    Platform::Tensor::Tensor take(const std::string& name);

    // The q, k and v biases under `prefix` as one [3 * width] vector; k has none, its part stays zero.
    std::vector<float> stackedProjectionBias(const std::string& prefix, std::int64_t width) const;

    // The feed-forward block of the layer under `prefix` into `layer`: its norm as floats, its two products
    // at `precision`.
    template <class Layer> void takeFeedForward(const std::string& prefix, WeightPrecision precision, Layer& layer)
    {
        layer.feedForwardNormScale = floatValues(tensors.at(prefix + ".final_layer_norm.weight"));
        layer.feedForwardNormShift = floatValues(tensors.at(prefix + ".final_layer_norm.bias"));
        layer.up = WeightMatrix(take(prefix + ".fc1.weight"), precision);
        layer.upBias = floatValues(tensors.at(prefix + ".fc1.bias"));
        layer.down = WeightMatrix(take(prefix + ".fc2.weight"), precision);
        layer.downBias = floatValues(tensors.at(prefix + ".fc2.bias"));
    }
};

// What the encoder's and the decoder's weights hold alike: the sizes, the products' precision and the
// attention kernels beside it, the position table and the final norm.
struct SharedNetworkWeights {
    WhisperDimensions dimensions;
    WeightPrecision precision = WeightPrecision::float32;
    Platform::Tensor::AttentionKernels attentionKernels = Platform::Tensor::AttentionKernels::automatic;
    std::vector<float> positions; // [positions][D]
    std::vector<float> finalNormScale, finalNormShift;

    // Fills the above from `file` for `units`; `side` ("encoder", "decoder") starts the tensor names.
    void readShared(const CompiledWeights& file, Platform::ModelRuntime::MLComputeUnits units, const std::string& side);
};

} // namespace Ventriq::Networks
