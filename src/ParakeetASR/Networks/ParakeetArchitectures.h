// ParakeetArchitectures.h - the architecture ids and model.json declarations of the three compiled
// Parakeet-TDT networks, and their registration with the model runtime.
//
// encoder.mlmodelc  "parakeet-tdt-encoder": "mel" float16 [1, bands, -1], "length" int32 [1] ->
//                   "encoded" float16 [1, -1, width], "encoded_length" int32 [1]
// decoder.mlmodelc  "parakeet-tdt-decoder": "token" int32 [1, 1], "h", "c" float16 [layers, 1, hidden] ->
//                   "decoder_output" float16 [1, 1, hidden], "h_out", "c_out" float16 [layers, 1, hidden]
// joint.mlmodelc    "parakeet-tdt-joint": "encoder_output" float16 [1, 1, width], "decoder_output" float16
//                   [1, 1, hidden] -> "token_logits" float16 [1, 1, 1, tokens], "duration_logits" float16
//                   [1, 1, 1, durations]
// Each folder holds model.json and one weight file, model.safetensors.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include <string_view>

namespace ParakeetASR::Networks {

inline constexpr std::string_view encoderArchitecture = "parakeet-tdt-encoder";
inline constexpr std::string_view decoderArchitecture = "parakeet-tdt-decoder";
inline constexpr std::string_view jointArchitecture = "parakeet-tdt-joint";
inline constexpr std::string_view weightFileName = "model.safetensors";

// The declarations above. `frames` fixes the mel frame count instead of leaving it flexible (-1).
Platform::ModelRuntime::CompiledModelManifest encoderManifest(int bands, int width, std::int64_t frames = -1);
Platform::ModelRuntime::CompiledModelManifest decoderManifest(int layers, int hidden);
Platform::ModelRuntime::CompiledModelManifest jointManifest(int width, int hidden, int tokens, int durations);

// Registers the three architectures (the encoder sharing its products over every CPU of the process's
// affinity mask, the per-token networks on the caller's thread);
// registering again replaces the same factories. Any thread.
void registerParakeetArchitectures();

} // namespace ParakeetASR::Networks
