// WeSpeakerNativeNetwork.h - the native network behind wespeaker.mlmodelc, the compiled form of the
// speaker-embedding network for the model runtime.
//
// Contract (model.json): input "mel" float16 [1, B, 80], B a range dimension from 20 to 2000 frames (the
// engine pads features to one of its frame buckets); output "embedding" float16 [1, E] (E = 256 for the
// published network, the weights' own width for small test models), the network's
// unit-length embedding of all B frames, padding included. The network widens the input to float32,
// runs WeSpeakerNetwork and hands the embedding to the runtime, which rounds it to float16. The runtime
// serialises predict() calls.
#pragma once

#include "Platform/ModelRuntime/MLModelDescription.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <memory>
#include <string_view>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace SpeechVAD {

class WeSpeakerNetwork;

// The architecture id in model.json.
inline constexpr std::string_view weSpeakerArchitecture = "wespeaker-resnet34";

class WeSpeakerNativeNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // The fewest and most frames of "mel".
    static constexpr int minFrames = 20;
    static constexpr int maxFrames = 2000;

    // The inputs and outputs of the contract above.
    static Platform::ModelRuntime::MLModelDescription contract(int embeddingDimension = 256);

    // Reads the one weight file of the context (safetensors in WeSpeakerNetwork's layout, F16 or F32;
    // every parameter present with its shape, nothing else). Throws MLModelError (InvalidModel) when the
    // model declares other features than the contract or lists other than one weight file,
    // SafetensorsError for an unreadable file and nn::UpdateError for weights that do not fit.
    explicit WeSpeakerNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context);
    ~WeSpeakerNativeNetwork() override;

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

private:
    std::unique_ptr<WeSpeakerNetwork> m_network;
};

// Registers weSpeakerArchitecture with the model runtime; calling it again registers the same factory
// again. Any thread. WeSpeakerModel calls it before it loads a compiled model.
void registerWeSpeakerArchitecture();

} // namespace SpeechVAD
