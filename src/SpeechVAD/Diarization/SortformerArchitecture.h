// SortformerArchitecture.h - the architecture id and model.json declaration of the compiled streaming
// Sortformer network, and its registration with the model runtime.
//
// Sortformer.mlmodelc "sortformer-streaming": "chunk" float32 [1, C, bands] (mel frames, frame-major),
// "chunk_lengths" int32 [1], "spkcache" float32 [1, S, D], "spkcache_lengths" int32 [1], "fifo" float32
// [1, F, D], "fifo_lengths" int32 [1] -> "speaker_preds_out" float32 [1, P, speakers] with P = the valid
// cache rows + the valid FIFO rows + the chunk's valid embeddings (a range dimension from 1 to S + F + C / 8),
// "chunk_pre_encoder_embs_out" float32 [1, C / 8, D] and "chunk_pre_encoder_lengths_out" int32 [1].
// C, S and F are fixed by the declaration (112, 188 and 40 for the diarizer); D, the layers and their
// widths come from the weights. The folder holds model.json and one weight file, model.safetensors.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include <string_view>

namespace SpeechVAD {

inline constexpr std::string_view sortformerArchitecture = "sortformer-streaming";
inline constexpr std::string_view sortformerWeightFileName = "model.safetensors";

// The declaration above.
Platform::ModelRuntime::CompiledModelManifest sortformerManifest(
    int bands, int chunkFrames, int spkcacheFrames, int fifoFrames, int width, int speakers);

// Registers the architecture, the network sharing its products over every CPU of the process's affinity
// mask; registering again replaces the same factory. Any thread.
void registerSortformerArchitecture();

} // namespace SpeechVAD
