// WhisperModelDescriptions.h - the inputs and outputs of the engine's four models at sizes a test picks,
// for ScriptedModel. Names, element types and axis positions are those the stages rely on.
#pragma once

#include "Platform/ModelRuntime/MLModelDescription.h"

#include <cstdint>

namespace Ventriq::Fakes {

// "audio" [windowSamples] float32 -> "melspectrogram_features" [1, mels, 1, frames] float32.
Platform::ModelRuntime::MLModelDescription melSpectrogramDescription(
    std::int64_t windowSamples, std::int64_t mels, std::int64_t frames);
// "melspectrogram_features" [1, mels, 1, frames] float32 -> "encoder_output_embeds" [1, D, 1, T] float16.
Platform::ModelRuntime::MLModelDescription audioEncoderDescription(
    std::int64_t mels, std::int64_t frames, std::int64_t embedSize, std::int64_t sequenceLength);

struct TextDecoderSizes {
    std::int64_t kvCacheEmbedDim = 4; // E
    std::int64_t kvCacheMaxSequenceLength = 16; // S
    std::int64_t embedSize = 2; // D
    std::int64_t encoderOutputDim = 3; // T
    std::int64_t logitsSize = 16; // V
    bool alignmentWeights = false;
};
// The decoder's seven inputs -> "logits" [1, 1, V], "key_cache_updates" / "value_cache_updates"
// [1, E, 1, 1] and, when asked, "alignment_heads_weights" [1, T]; all float16 but the int32 inputs.
Platform::ModelRuntime::MLModelDescription textDecoderDescription(const TextDecoderSizes& sizes);
// "task" and "language" [1] int32 -> "key_cache_prefill" / "value_cache_prefill" [1, E, 1, P] float16.
Platform::ModelRuntime::MLModelDescription textDecoderPrefillDescription(
    std::int64_t kvCacheEmbedDim, std::int64_t prefillLength);

} // namespace Ventriq::Fakes
