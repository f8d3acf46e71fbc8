// TextDecoderInput.cpp - the field names of the text decoder's inputs for one step.
#include "Ventriq/Decoding/TextDecoderInput.h"

namespace Ventriq {

// Hands the base class two parallel lists, feature names and arrays, matched by position. The
// header's accessors use the same positions, so kv_cache_update_mask must stay fifth to be
// array(4); reordering one list alone would feed the model wrong arrays.
TextDecoderInput::TextDecoderInput(SharedArray inputIds, SharedArray cacheLength, SharedArray keyCache,
    SharedArray valueCache, SharedArray kvCacheUpdateMask, SharedArray encoderOutputEmbeds,
    SharedArray decoderKeyPaddingMask)
    : InputFeatureProvider({ "input_ids", "cache_length", "key_cache", "value_cache", "kv_cache_update_mask",
                               "encoder_output_embeds", "decoder_key_padding_mask" },
        { std::move(inputIds), std::move(cacheLength), std::move(keyCache), std::move(valueCache),
            std::move(kvCacheUpdateMask), std::move(encoderOutputEmbeds), std::move(decoderKeyPaddingMask) })
{
}

} // namespace Ventriq
