// CompiledWeights.cpp - one safetensors file with its sizes in the metadata.
#include "Ventriq/Networks/CompiledWeights.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Safetensors.h"

#include <algorithm>

namespace Ventriq::Networks {
namespace {

    using Platform::ModelRuntime::MLFeatureDescription;
    using Platform::ModelRuntime::MLModelError;

    bool sameFeatures(const std::vector<MLFeatureDescription>& a, const std::vector<MLFeatureDescription>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
            return x.name == y.name && x.shape == y.shape && x.dataType == y.dataType;
        });
    }

} // namespace

CompiledWeights CompiledWeights::read(
    const Platform::ModelRuntime::NativeNetworkContext& context, Layouts layouts, Contract contract)
{
    if (context.weightFiles.size() != 1)
        throw MLModelError(MLModelError::Kind::invalidModel, "a Whisper network has exactly one weight file");
    // The weights are read only from inside the model's own folder, never through a link out of it.
    const auto real = whisperFileInsideFolder(context.weightFiles.front(), context.folder);
    if (!real)
        throw MLModelError(MLModelError::Kind::io, "the weight file is missing or not a file");
    auto file = Platform::Tensor::Safetensors::load(*real);
    CompiledWeights weights;
    weights.dimensions = WhisperDimensions::fromMetadata(file.metadata, context.weightFiles.front());
    const auto expected = contract(weights.dimensions).description;
    if (!sameFeatures(context.description.inputs, expected.inputs)
        || !sameFeatures(context.description.outputs, expected.outputs))
        throw MLModelError(MLModelError::Kind::invalidModel,
            "the declared features of " + context.architecture + " do not fit the sizes of its weights");
    checkWhisperTensors(file.tensors, (weights.dimensions.*layouts)(), context.weightFiles.front());
    weights.tensors = std::move(file.tensors);
    return weights;
}

Platform::Tensor::Tensor CompiledWeights::take(const std::string& name)
{
    auto node = tensors.extract(name);
    TAVRIN_INVARIANT(!node.empty(), "CompiledWeights::take: tensor taken twice or never checked");
    return std::move(node.mapped());
}

std::vector<float> CompiledWeights::stackedProjectionBias(const std::string& prefix, std::int64_t width) const
{
    std::vector<float> bias(std::size_t(3 * width), 0.0f);
    const auto q = floatValues(tensors.at(prefix + ".q_proj.bias"));
    const auto v = floatValues(tensors.at(prefix + ".v_proj.bias"));
    std::copy(q.begin(), q.end(), bias.begin());
    std::copy(v.begin(), v.end(), bias.begin() + 2 * width);
    return bias;
}

void SharedNetworkWeights::readShared(
    const CompiledWeights& file, Platform::ModelRuntime::MLComputeUnits units, const std::string& side)
{
    dimensions = file.dimensions;
    precision = weightPrecisionFor(units);
    // The attention follows the products: bfloat16 beside 8-bit weights where it runs, float32 otherwise.
    attentionKernels = Platform::Tensor::attentionKernelsFor(precision == WeightPrecision::int8
            ? Platform::Tensor::AttentionPrecision::fast
            : Platform::Tensor::AttentionPrecision::exact);
    positions = floatValues(file.tensors.at(side + ".embed_positions.weight"));
    finalNormScale = floatValues(file.tensors.at(side + ".layer_norm.weight"));
    finalNormShift = floatValues(file.tensors.at(side + ".layer_norm.bias"));
}

} // namespace Ventriq::Networks
