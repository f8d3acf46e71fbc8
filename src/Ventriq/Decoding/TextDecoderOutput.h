// TextDecoderOutput.h - the text decoder's output for one step: logits, cache updates, alignment weights.
//
// Features: "logits", "key_cache_updates", "value_cache_updates", "alignment_heads_weights" (the last optional).
// Built from a prediction's provider, or from the arrays themselves (a dictionary provider without the optional
// feature).
#pragma once

#include "Ventriq/Stages/OutputFeatureProvider.h"

#include <optional>

namespace Ventriq {

class TextDecoderOutput final : public OutputFeatureProvider {
public:
    explicit TextDecoderOutput(std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> features)
        : OutputFeatureProvider(std::move(features))
    {
    }
    TextDecoderOutput(Platform::ModelRuntime::MLMultiArray logits, Platform::ModelRuntime::MLMultiArray keyCacheUpdates,
        Platform::ModelRuntime::MLMultiArray valueCacheUpdates);

    const Platform::ModelRuntime::MLMultiArray& logits() const { return requiredArray("logits"); }
    Platform::ModelRuntime::MLMultiArray logitsShapedArray() const { return requiredShapedArray("logits"); }
    const Platform::ModelRuntime::MLMultiArray& keyCacheUpdates() const { return requiredArray("key_cache_updates"); }
    Platform::ModelRuntime::MLMultiArray keyCacheUpdatesShapedArray() const
    {
        return requiredShapedArray("key_cache_updates");
    }
    const Platform::ModelRuntime::MLMultiArray& valueCacheUpdates() const
    {
        return requiredArray("value_cache_updates");
    }
    Platform::ModelRuntime::MLMultiArray valueCacheUpdatesShapedArray() const
    {
        return requiredShapedArray("value_cache_updates");
    }
    // nullptr / no value when the provider has no such multi-array.
    const Platform::ModelRuntime::MLMultiArray* alignmentHeadsWeights() const
    {
        return optionalArray("alignment_heads_weights");
    }
    std::optional<Platform::ModelRuntime::MLMultiArray> alignmentHeadsWeightsShapedArray() const;
};

} // namespace Ventriq
