// FireRedVADNativeNetwork.h - the native network behind fireredvad.mlmodelc, the compiled form of the
// FireRedVAD detector's network for the model runtime.
//
// Contract (model.json): input "features" float32 [1, N, 80], N a range dimension from 1 to 6000 frames
// (raw filterbank features: the converter folds the mean and variance normalisation into the weights);
// output "probabilities" float32 [1, N, 1], one speech probability per frame. The sizes come from the
// weight file's metadata. The runtime serialises predict() calls; the network keeps no state between them.
#pragma once

#include "Platform/ModelRuntime/MLModelDescription.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <memory>
#include <string_view>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace SpeechVAD {

class FireRedVADNetwork;

// The architecture id in model.json.
inline constexpr std::string_view fireRedVADArchitecture = "fireredvad-dfsmn";

class FireRedVADNativeNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // The most frames of one call.
    static constexpr int maxFrames = 6000;

    // The inputs and outputs of the contract above.
    static Platform::ModelRuntime::MLModelDescription contract();

    // Reads the one weight file of the context (safetensors: the sizes as metadata under the publisher's
    // letters, every parameter under the publisher's name with its shape, nothing else, F32 or F16).
    // Throws MLModelError (InvalidModel) when the model declares other features than the contract, lists
    // other than one weight file, or its sizes or weights do not fit; SafetensorsError for an unreadable
    // file.
    explicit FireRedVADNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context);
    ~FireRedVADNativeNetwork() override;

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

private:
    std::unique_ptr<FireRedVADNetwork> m_network;
};

// Registers fireRedVADArchitecture with the model runtime; calling it again registers the same factory
// again. Any thread. FireRedVADModel calls it before it loads a compiled model.
void registerFireRedVADArchitecture();

} // namespace SpeechVAD
