// WeSpeakerCompiledModel.h - makes wespeaker.mlmodelc, the compiled model folder of the speaker-embedding
// network, from the network's model.safetensors.
//
// Used by tools/make-wespeaker-mlmodelc and by tests. Blocks on the disk; any thread.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include <filesystem>
#include <string_view>

namespace SpeechVAD::WeSpeakerCompiledModel {

// The folder name a model folder holds.
inline constexpr std::string_view folderName = "wespeaker.mlmodelc";
// The weight file inside it.
inline constexpr std::string_view weightFileName = "model.safetensors";

// model.json of the compiled model: architecture "wespeaker-resnet34", the float16 contract with "mel"
// [1, 20...2000, 80] and "embedding" [1, embeddingDimension], one weight file.
Platform::ModelRuntime::CompiledModelManifest manifest(int embeddingDimension = 256);

// Writes `destination` (a <Name>.mlmodelc folder, created when missing; files of the same names are
// replaced): model.json and the weights of `weights` as float32. The weights must hold every
// parameter of the network of their size (WeSpeakerNetwork::sizeFor) with its shape and nothing else; nothing is
// written otherwise. Throws SafetensorsError (unreadable or unwritable weights), nn::UpdateError (weights that do not
// fit), std::filesystem::filesystem_error (folder) or MLModelError (Io: model.json).
void make(const std::filesystem::path& weights, const std::filesystem::path& destination);

} // namespace SpeechVAD::WeSpeakerCompiledModel
