// SileroCompiledModel.cpp - converts the network's weights into a compiled model folder.
#include "SpeechVAD/VAD/SileroCompiledModel.h"

#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/VAD/SileroNativeNetwork.h"
#include "SpeechVAD/VAD/SileroVADNetwork.h"

namespace SpeechVAD::SileroCompiledModel {

using Platform::Tensor::DType;

Platform::ModelRuntime::CompiledModelManifest manifest()
{
    Platform::ModelRuntime::CompiledModelManifest manifest;
    manifest.architecture = std::string(sileroArchitecture);
    manifest.description = SileroNativeNetwork::contract();
    manifest.weightFiles = { std::string(weightFileName) };
    return manifest;
}

void make(const std::filesystem::path& weights, const std::filesystem::path& destination)
{
    const Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(weights);
    // Checks names and shapes before anything is written.
    SileroVADNetwork network;
    Platform::Tensor::nn::ParameterMap parameters;
    for (const auto& [name, tensor] : file.tensors)
        parameters.emplace(name, tensor.astype(DType::f32));
    network.update(parameters, Platform::Tensor::nn::Verify::all);

    // Weights stay in float32: the float16 contract already rounds the input, the states and the
    // probability at every step, and half-precision weights would add to that error.
    std::filesystem::create_directories(destination);
    Platform::Tensor::Safetensors::save(destination / weightFileName, parameters);
    manifest().write(destination);
}

} // namespace SpeechVAD::SileroCompiledModel
