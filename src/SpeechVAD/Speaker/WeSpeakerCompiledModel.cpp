// WeSpeakerCompiledModel.cpp - converts the speaker-embedding weights into a compiled model folder.
#include "SpeechVAD/Speaker/WeSpeakerCompiledModel.h"

#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/Speaker/WeSpeakerNativeNetwork.h"
#include "SpeechVAD/Speaker/WeSpeakerNetwork.h"

namespace SpeechVAD::WeSpeakerCompiledModel {

Platform::ModelRuntime::CompiledModelManifest manifest(int embeddingDimension)
{
    Platform::ModelRuntime::CompiledModelManifest manifest;
    manifest.architecture = std::string(weSpeakerArchitecture);
    manifest.description = WeSpeakerNativeNetwork::contract(embeddingDimension);
    manifest.weightFiles = { std::string(weightFileName) };
    return manifest;
}

void make(const std::filesystem::path& weights, const std::filesystem::path& destination)
{
    const Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(weights);
    // Checks names and shapes before anything is written.
    Platform::Tensor::nn::ParameterMap parameters;
    for (const auto& [name, tensor] : file.tensors)
        parameters.emplace(name, tensor.astype(Platform::Tensor::DType::f32));
    WeSpeakerNetwork network(WeSpeakerNetwork::sizeFor(parameters));
    network.update(parameters, Platform::Tensor::nn::Verify::all);

    // Weights stay in float32: the contract already rounds the features and the embedding to half
    // precision, and half-precision weights through 37 layers would add to that error.
    std::filesystem::create_directories(destination);
    Platform::Tensor::Safetensors::save(destination / weightFileName, parameters);
    manifest(network.size().embeddingDimension).write(destination);
}

} // namespace SpeechVAD::WeSpeakerCompiledModel
