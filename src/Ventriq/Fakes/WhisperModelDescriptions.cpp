// WhisperModelDescriptions.cpp - model descriptions for scripted Whisper models.
#include "Ventriq/Fakes/WhisperModelDescriptions.h"

namespace Ventriq::Fakes {

using Platform::ModelRuntime::MLFeatureDescription;
using Platform::ModelRuntime::MLModelDescription;
using Platform::ModelRuntime::MLMultiArrayDataType;

// Builds the input and output tables of the four models as plain values, with no state between
// calls. The models chain by name and shape: the mel output has the name, shape and float32 type
// of the encoder's input, and the encoder's float16 output is an input of the text decoder. A test
// that runs the stages together must pass matching sizes to each function.
MLModelDescription melSpectrogramDescription(std::int64_t windowSamples, std::int64_t mels, std::int64_t frames)
{
    MLModelDescription description;
    description.inputs = { { "audio", { windowSamples }, MLMultiArrayDataType::float32 } };
    description.outputs = { { "melspectrogram_features", { 1, mels, 1, frames }, MLMultiArrayDataType::float32 } };
    return description;
}

// For the default TextDecoderSizes, pass embedSize 2 and sequenceLength 3: the output is then [1,
// 2, 1, 3], just what the decoder description declares for its "encoder_output_embeds".
MLModelDescription audioEncoderDescription(
    std::int64_t mels, std::int64_t frames, std::int64_t embedSize, std::int64_t sequenceLength)
{
    MLModelDescription description;
    description.inputs = { { "melspectrogram_features", { 1, mels, 1, frames }, MLMultiArrayDataType::float32 } };
    description.outputs
        = { { "encoder_output_embeds", { 1, embedSize, 1, sequenceLength }, MLMultiArrayDataType::float16 } };
    return description;
}

MLModelDescription textDecoderDescription(const TextDecoderSizes& sizes)
{
    const auto e = sizes.kvCacheEmbedDim;
    const auto s = sizes.kvCacheMaxSequenceLength;
    MLModelDescription description;
    // With the default sizes both caches are [1, 4, 1, 16] and both masks [1, 16]: the last axis
    // of each is the cache position, so all four must use the same `s`.
    description.inputs = {
        { "input_ids", { 1 }, MLMultiArrayDataType::int32 },
        { "cache_length", { 1 }, MLMultiArrayDataType::int32 },
        { "key_cache", { 1, e, 1, s }, MLMultiArrayDataType::float16 },
        { "value_cache", { 1, e, 1, s }, MLMultiArrayDataType::float16 },
        { "kv_cache_update_mask", { 1, s }, MLMultiArrayDataType::int32 },
        { "encoder_output_embeds", { 1, sizes.embedSize, 1, sizes.encoderOutputDim }, MLMultiArrayDataType::float16 },
        { "decoder_key_padding_mask", { 1, s }, MLMultiArrayDataType::float16 },
    };
    // The updates cover a single cache position: [1, 4, 1, 1] against a cache of [1, 4, 1, 16].
    description.outputs = {
        { "logits", { 1, 1, sizes.logitsSize }, MLMultiArrayDataType::float16 },
        { "key_cache_updates", { 1, e, 1, 1 }, MLMultiArrayDataType::float16 },
        { "value_cache_updates", { 1, e, 1, 1 }, MLMultiArrayDataType::float16 },
    };
    // Left out unless asked for, so a test can describe a decoder with or without this output.
    if (sizes.alignmentWeights)
        description.outputs.push_back(
            { "alignment_heads_weights", { 1, sizes.encoderOutputDim }, MLMultiArrayDataType::float16 });
    return description;
}

// The embed size must equal the decoder's for the prefill to fit its caches. With 4 and 3 each
// output is [1, 4, 1, 3], which fills three positions of a [1, 4, 1, 16] cache.
MLModelDescription textDecoderPrefillDescription(std::int64_t kvCacheEmbedDim, std::int64_t prefillLength)
{
    MLModelDescription description;
    description.inputs = {
        { "task", { 1 }, MLMultiArrayDataType::int32 },
        { "language", { 1 }, MLMultiArrayDataType::int32 },
    };
    description.outputs = {
        { "key_cache_prefill", { 1, kvCacheEmbedDim, 1, prefillLength }, MLMultiArrayDataType::float16 },
        { "value_cache_prefill", { 1, kvCacheEmbedDim, 1, prefillLength }, MLMultiArrayDataType::float16 },
    };
    return description;
}

} // namespace Ventriq::Fakes
