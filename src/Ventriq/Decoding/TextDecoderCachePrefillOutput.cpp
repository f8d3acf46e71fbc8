// TextDecoderCachePrefillOutput.cpp - the cache-prefill model's output built from its arrays.
#include "Ventriq/Decoding/TextDecoderCachePrefillOutput.h"

namespace Ventriq {

TextDecoderCachePrefillOutput::TextDecoderCachePrefillOutput(
    Platform::ModelRuntime::MLMultiArray keyCachePrefill, Platform::ModelRuntime::MLMultiArray valueCachePrefill)
    : OutputFeatureProvider(std::vector<std::pair<std::string, Platform::ModelRuntime::MLMultiArray>> {
        { "key_cache_prefill", std::move(keyCachePrefill) }, { "value_cache_prefill", std::move(valueCachePrefill) } })
{
}

} // namespace Ventriq
