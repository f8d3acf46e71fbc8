// CompiledWeights.h - the weight file of a compiled Whisper model, read and checked against the model's
// declared contract.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/Tensor/Tensor.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <map>
#include <string>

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
};

} // namespace Ventriq::Networks
