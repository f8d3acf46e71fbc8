// TextDecoderCachePrefillOutput.h - the cache-prefill model's output: the prefilled key and value caches.
//
// Features: "key_cache_prefill", "value_cache_prefill". Built from a prediction's provider, or from the arrays
// themselves (a dictionary provider).
#pragma once

#include "Ventriq/Stages/OutputFeatureProvider.h"

namespace Ventriq {

class TextDecoderCachePrefillOutput final : public OutputFeatureProvider {
public:
    explicit TextDecoderCachePrefillOutput(std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> features)
        : OutputFeatureProvider(std::move(features))
    {
    }
    TextDecoderCachePrefillOutput(
        Platform::ModelRuntime::MLMultiArray keyCachePrefill, Platform::ModelRuntime::MLMultiArray valueCachePrefill);

    const Platform::ModelRuntime::MLMultiArray& keyCachePrefill() const { return requiredArray("key_cache_prefill"); }
    Platform::ModelRuntime::MLMultiArray keyCachePrefillShapedArray() const
    {
        return requiredShapedArray("key_cache_prefill");
    }
    const Platform::ModelRuntime::MLMultiArray& valueCachePrefill() const
    {
        return requiredArray("value_cache_prefill");
    }
    Platform::ModelRuntime::MLMultiArray valueCachePrefillShapedArray() const
    {
        return requiredShapedArray("value_cache_prefill");
    }
};

} // namespace Ventriq
