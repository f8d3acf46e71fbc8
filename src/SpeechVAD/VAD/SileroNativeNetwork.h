// SileroNativeNetwork.h - the native network behind silero_vad.mlmodelc, the compiled form of the
// Silero voice-activity network for the model runtime.
//
// Contract (model.json): inputs "audio" [1, 1, 576], "h" and "c" [1, 1, 128]; outputs "probability"
// [1], "h_out" and "c_out" [1, 1, 128]; all float16. The network reads F16 inputs, computes in F32 (a
// direct CPU kernel of the same arithmetic as SileroVADNetwork) and hands its outputs to the runtime,
// which rounds them to the declared float16. The runtime serialises predict() calls; the network keeps
// no state between them (the caller carries h and c).
#pragma once

#include "Platform/ModelRuntime/MLModelDescription.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <memory>
#include <string_view>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace SpeechVAD {

// The architecture id in model.json.
inline constexpr std::string_view sileroArchitecture = "silero-vad-v5";

class SileroNativeNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // The inputs and outputs of the contract above.
    static Platform::ModelRuntime::MLModelDescription contract();

    // Reads the one weight file of the context (safetensors in the network's layout, F16 or F32; every
    // parameter present with its shape, nothing else). Throws MLModelError (InvalidModel) when the model
    // declares other features than the contract or lists other than one weight file, SafetensorsError
    // for an unreadable file and nn::UpdateError for weights that do not fit.
    explicit SileroNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context);
    ~SileroNativeNetwork() override;

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

    // The weights, laid out for the kernel.
    struct Weights;

private:
    std::unique_ptr<Weights> m_weights;
};

// Registers sileroArchitecture with the model runtime; calling it again registers the same factory
// again. Any thread. SileroVADModel calls it before it loads a compiled model, so no set-up is needed.
void registerSileroArchitecture();

} // namespace SpeechVAD
