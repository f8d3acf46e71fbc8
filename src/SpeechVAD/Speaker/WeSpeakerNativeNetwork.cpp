// WeSpeakerNativeNetwork.cpp - the speaker-embedding network under the compiled-model contract.
#include "SpeechVAD/Speaker/WeSpeakerNativeNetwork.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/Speaker/WeSpeakerNetwork.h"

#include <algorithm>

namespace SpeechVAD {

using Platform::ModelRuntime::ExtentRange;
using Platform::ModelRuntime::flexibleExtent;
using Platform::ModelRuntime::MLFeatureDescription;
using Platform::ModelRuntime::MLModelDescription;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::DType;
using Platform::Tensor::Tensor;

namespace {

    bool sameSpeakerFeatures(const std::vector<MLFeatureDescription>& a, const std::vector<MLFeatureDescription>& b)
    {
        if (a.size() != b.size())
            return false;
        return std::all_of(a.begin(), a.end(), [&](const MLFeatureDescription& feature) {
            return std::any_of(b.begin(), b.end(), [&](const MLFeatureDescription& other) {
                return other.name == feature.name && other.shape == feature.shape && other.ranges == feature.ranges
                    && other.dataType == feature.dataType && other.enumeratedShapes == feature.enumeratedShapes;
            });
        });
    }

} // namespace

MLModelDescription WeSpeakerNativeNetwork::contract(int embeddingDimension)
{
    constexpr auto f16 = MLMultiArrayDataType::float16;
    MLModelDescription description;
    description.inputs = { { "mel", { 1, flexibleExtent, 80 }, f16, {}, { ExtentRange { 1, minFrames, maxFrames } } } };
    description.outputs = { { "embedding", { 1, embeddingDimension }, f16 } };
    return description;
}

WeSpeakerNativeNetwork::WeSpeakerNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
{
    if (context.weightFiles.size() != 1)
        throw MLModelError(MLModelError::Kind::invalidModel,
            "architecture '" + std::string(weSpeakerArchitecture) + "' takes exactly one weight file");
    const Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(context.weightFiles.front());
    Platform::Tensor::nn::ParameterMap parameters;
    for (const auto& [name, tensor] : file.tensors)
        parameters.emplace(name, tensor.astype(DType::f32));
    const WeSpeakerNetwork::Size size = WeSpeakerNetwork::sizeFor(parameters);

    const MLModelDescription expected = contract(size.embeddingDimension);
    if (!sameSpeakerFeatures(context.description.inputs, expected.inputs)
        || !sameSpeakerFeatures(context.description.outputs, expected.outputs))
        throw MLModelError(MLModelError::Kind::invalidModel,
            "the features do not match architecture '" + std::string(weSpeakerArchitecture) + "'");
    m_network = std::make_unique<WeSpeakerNetwork>(size);
    m_network->update(parameters, Platform::Tensor::nn::Verify::all);
}

WeSpeakerNativeNetwork::~WeSpeakerNativeNetwork() = default;

WeSpeakerNativeNetwork::Outputs WeSpeakerNativeNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const MLMultiArray& mel = *inputs.featureValue("mel")->multiArrayValue();
    const std::int64_t frames = mel.shape()[1];
    const Tensor features = Tensor::fromVector(mel.floatValues(), { 1, frames, 80, 1 });
    const std::vector<float> values = (*m_network)(features).toFloats();
    MLMultiArray embedding({ 1, m_network->size().embeddingDimension }, MLMultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), embedding.float32Values().begin());
    Outputs outputs;
    outputs.emplace("embedding", std::move(embedding));
    return outputs;
}

void registerWeSpeakerArchitecture()
{
    Platform::ModelRuntime::registerArchitecture(
        std::string(weSpeakerArchitecture), [](const Platform::ModelRuntime::NativeNetworkContext& context) {
            return std::make_unique<WeSpeakerNativeNetwork>(context);
        });
}

} // namespace SpeechVAD
