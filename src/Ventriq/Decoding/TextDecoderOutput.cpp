// TextDecoderOutput.cpp - the text decoder's output for one step built from its arrays.
#include "Ventriq/Decoding/TextDecoderOutput.h"

namespace Ventriq {

// The entry names must match, letter for letter, the strings the accessors pass to requiredArray()
// and requiredShapedArray(); the constructor cannot notice a misspelt one.
TextDecoderOutput::TextDecoderOutput(Platform::ModelRuntime::MLMultiArray logits,
    Platform::ModelRuntime::MLMultiArray keyCacheUpdates, Platform::ModelRuntime::MLMultiArray valueCacheUpdates)
    : OutputFeatureProvider(std::vector<std::pair<std::string, Platform::ModelRuntime::MLMultiArray>> {
        { "logits", std::move(logits) }, { "key_cache_updates", std::move(keyCacheUpdates) },
        { "value_cache_updates", std::move(valueCacheUpdates) } })
{
}

std::optional<Platform::ModelRuntime::MLMultiArray> TextDecoderOutput::alignmentHeadsWeightsShapedArray() const
{
    const Platform::ModelRuntime::MLMultiArray* array = alignmentHeadsWeights();
    if (!array)
        return std::nullopt;
    // The conversion gives callers half precision whatever element type the model used, whereas
    // alignmentHeadsWeights() hands out the array as the provider holds it.
    return array->converted(Platform::ModelRuntime::MLMultiArrayDataType::float16);
}

} // namespace Ventriq
