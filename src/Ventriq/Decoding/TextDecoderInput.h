// TextDecoderInput.h - the text decoder's inputs for one step: token, cache state and encoder output.
//
// Feature names, in field order: "input_ids", "cache_length", "key_cache", "value_cache",
// "kv_cache_update_mask", "encoder_output_embeds", "decoder_key_padding_mask". The arrays are shared with the
// caller, not copied (see InputFeatureProvider).
#pragma once

#include "Ventriq/Stages/InputFeatureProvider.h"

namespace Ventriq {

class TextDecoderInput final : public InputFeatureProvider {
public:
    TextDecoderInput(SharedArray inputIds, SharedArray cacheLength, SharedArray keyCache, SharedArray valueCache,
        SharedArray kvCacheUpdateMask, SharedArray encoderOutputEmbeds, SharedArray decoderKeyPaddingMask);

    const SharedArray& inputIds() const { return array(0); }
    void setInputIds(SharedArray array) { setArray(0, std::move(array)); }
    const SharedArray& cacheLength() const { return array(1); }
    void setCacheLength(SharedArray array) { setArray(1, std::move(array)); }
    const SharedArray& keyCache() const { return array(2); }
    void setKeyCache(SharedArray array) { setArray(2, std::move(array)); }
    const SharedArray& valueCache() const { return array(3); }
    void setValueCache(SharedArray array) { setArray(3, std::move(array)); }
    const SharedArray& kvCacheUpdateMask() const { return array(4); }
    void setKvCacheUpdateMask(SharedArray array) { setArray(4, std::move(array)); }
    const SharedArray& encoderOutputEmbeds() const { return array(5); }
    void setEncoderOutputEmbeds(SharedArray array) { setArray(5, std::move(array)); }
    const SharedArray& decoderKeyPaddingMask() const { return array(6); }
    void setDecoderKeyPaddingMask(SharedArray array) { setArray(6, std::move(array)); }
};

} // namespace Ventriq
