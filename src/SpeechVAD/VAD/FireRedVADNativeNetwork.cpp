// FireRedVADNativeNetwork.cpp - the DFSMN network under the compiled-model contract.
#include "SpeechVAD/VAD/FireRedVADNativeNetwork.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/VAD/FireRedVADNetwork.h"

#include <algorithm>
#include <stdexcept>

namespace SpeechVAD {

using Platform::ModelRuntime::ExtentRange;
using Platform::ModelRuntime::flexibleExtent;
using Platform::ModelRuntime::MLFeatureDescription;
using Platform::ModelRuntime::MLModelDescription;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    bool sameFeatures(const std::vector<MLFeatureDescription>& a, const std::vector<MLFeatureDescription>& b)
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

    [[noreturn]] void invalid(const std::string& problem)
    {
        throw MLModelError(
            MLModelError::Kind::invalidModel, "architecture '" + std::string(fireRedVADArchitecture) + "': " + problem);
    }

} // namespace

MLModelDescription FireRedVADNativeNetwork::contract()
{
    constexpr auto f32 = MLMultiArrayDataType::float32;
    const ExtentRange frames { 1, 1, maxFrames };
    MLModelDescription description;
    description.inputs
        = { { "features", { 1, flexibleExtent, FireRedVADDimensions::featureSize }, f32, {}, { frames } } };
    description.outputs = { { "probabilities", { 1, flexibleExtent, 1 }, f32, {}, { frames } } };
    return description;
}

FireRedVADNativeNetwork::FireRedVADNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
{
    const MLModelDescription expected = contract();
    if (!sameFeatures(context.description.inputs, expected.inputs)
        || !sameFeatures(context.description.outputs, expected.outputs))
        invalid("the features do not match");
    if (context.weightFiles.size() != 1)
        invalid("takes exactly one weight file");
    Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(context.weightFiles.front());
    try {
        const FireRedVADDimensions dimensions = FireRedVADDimensions::fromMetadata(file.metadata);
        m_network = std::make_unique<FireRedVADNetwork>(dimensions, std::move(file.tensors));
    } catch (const std::invalid_argument& error) {
        invalid(error.what());
    }
}

FireRedVADNativeNetwork::~FireRedVADNativeNetwork() = default;

FireRedVADNativeNetwork::Outputs FireRedVADNativeNetwork::predict(
    const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const MLMultiArray& features = *inputs.featureValue("features")->multiArrayValue();
    const std::int64_t frames = features.shape()[1];
    const std::vector<float> values = (*m_network)(features.float32Values(), frames);
    MLMultiArray probabilities({ 1, frames, 1 }, MLMultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), probabilities.float32Values().begin());
    Outputs outputs;
    outputs.emplace("probabilities", std::move(probabilities));
    return outputs;
}

void registerFireRedVADArchitecture()
{
    Platform::ModelRuntime::registerArchitecture(
        std::string(fireRedVADArchitecture), [](const Platform::ModelRuntime::NativeNetworkContext& context) {
            return std::make_unique<FireRedVADNativeNetwork>(context);
        });
}

} // namespace SpeechVAD
