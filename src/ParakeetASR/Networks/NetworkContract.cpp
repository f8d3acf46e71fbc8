// NetworkContract.cpp - feature checks shared by the three Parakeet networks.
#include "ParakeetASR/Networks/NetworkContract.h"

#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::MLFeatureDescription;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArrayDataType;

NetworkContract::NetworkContract(const Platform::ModelRuntime::NativeNetworkContext& context)
    : m_description(context.description)
{
    if (context.weightFiles.size() != 1)
        fail("the model must list exactly one weight file");
    m_weightFile = context.weightFiles.front();
}

void NetworkContract::fail(const std::string& problem) const
{
    throw MLModelError(MLModelError::Kind::invalidModel, "model.json: " + problem);
}

const MLFeatureDescription& NetworkContract::input(
    const std::string& name, MLMultiArrayDataType dataType, std::size_t rank)
{
    const MLFeatureDescription* feature = m_description.input(name);
    if (!feature)
        fail("input '" + name + "' is not declared");
    if (feature->dataType != dataType || feature->shape.size() != rank)
        fail("input '" + name + "' must be " + std::string(Platform::ModelRuntime::dataTypeName(dataType)) + " of rank "
            + std::to_string(rank));
    m_asked.insert("in:" + name);
    return *feature;
}

const MLFeatureDescription& NetworkContract::output(const std::string& name, std::size_t rank)
{
    const MLFeatureDescription* feature = m_description.output(name);
    if (!feature)
        fail("output '" + name + "' is not declared");
    if (feature->shape.size() != rank)
        fail("output '" + name + "' must be of rank " + std::to_string(rank));
    m_asked.insert("out:" + name);
    return *feature;
}

void NetworkContract::requireNoOthers() const
{
    for (const auto& feature : m_description.inputs) {
        if (!m_asked.contains("in:" + feature.name))
            fail("input '" + feature.name + "' is not one this network takes");
    }
    for (const auto& feature : m_description.outputs) {
        if (!m_asked.contains("out:" + feature.name))
            fail("output '" + feature.name + "' is not one this network produces");
    }
}

} // namespace ParakeetASR::Networks
