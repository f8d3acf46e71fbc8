// WhisperVariantFolder.h - the compiled models of one Whisper variant and the folder that holds them.
//
// A variant folder holds MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc and TextDecoder.mlmodelc (each
// model.json plus, for the two networks with weights, model.safetensors whose metadata carries the
// sizes) and the checkpoint's tokenizer files when it has them, so the folder loads offline. make() blocks
// on the disk; any thread.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace Ventriq::Networks::WhisperVariantFolder {

inline constexpr std::string_view melSpectrogramFolder = "MelSpectrogram.mlmodelc";
inline constexpr std::string_view audioEncoderFolder = "AudioEncoder.mlmodelc";
inline constexpr std::string_view textDecoderFolder = "TextDecoder.mlmodelc";
inline constexpr std::string_view weightFile = "model.safetensors";
// Cache positions of the decoder's explicit key-value cache.
inline constexpr std::int64_t cacheLength = 224;

// Contracts (model.json) of the three models:
// MelSpectrogram: "audio" [480000] float32 -> "melspectrogram_features" [1, mels, 1, 3000] float32.
Platform::ModelRuntime::CompiledModelManifest melSpectrogramManifest(const WhisperDimensions& dimensions);
// AudioEncoder: "melspectrogram_features" [1, mels, 1, 3000] float32 -> "encoder_output_embeds"
// [1, D, 1, 1500] float16.
Platform::ModelRuntime::CompiledModelManifest audioEncoderManifest(const WhisperDimensions& dimensions);
// TextDecoder, E = decoder layers x D, S = cacheLength: "input_ids" [1] int32, "cache_length" [1] int32,
// "key_cache" and "value_cache" [1, E, 1, S] float16, "kv_cache_update_mask" [1, S] int32,
// "encoder_output_embeds" [1, D, 1, 1500] float16, "decoder_key_padding_mask" [1, S] float16 ->
// "logits" [1, 1, vocabulary] float16, "key_cache_updates" and "value_cache_updates" [1, E, 1, 1]
// float16, and "alignment_heads_weights" [1, 1500] float16 when the variant lists alignment heads.
Platform::ModelRuntime::CompiledModelManifest textDecoderManifest(const WhisperDimensions& dimensions);

// Writes the variant folder `destination` (created when missing; files of the same names replaced) from
// the checkpoint folder `checkpoint`, and copies the checkpoint's tokenizer files into it. Weights keep
// their stored element type. The configuration and every weight header are checked before anything is
// written; the weights are then copied one tensor at a time, so memory holds one tensor, never the
// checkpoint. Throws WhisperCheckpointError or SafetensorsError for a bad checkpoint (naming the file and
// tensor), std::filesystem::filesystem_error, SafetensorsError (unwritable) or MLModelError (Io) when the
// destination cannot be written.
void make(const std::filesystem::path& checkpoint, const std::filesystem::path& destination);

} // namespace Ventriq::Networks::WhisperVariantFolder
