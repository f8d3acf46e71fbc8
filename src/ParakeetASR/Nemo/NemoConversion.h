// NemoConversion.h - the publisher's checkpoint archive converted into the model folder the recogniser
// loads (encoder.mlmodelc, decoder.mlmodelc, joint.mlmodelc, vocab.json, config.json).
//
// Blocks on the disk for as long as the conversion takes: run it off the main thread.
#pragma once

#include "ParakeetASR/Networks/ParakeetModelFolder.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace ParakeetASR::Nemo {

// What a converted folder holds; config.json is written last.
inline constexpr std::array<std::string_view, 5> modelFolderEntries { "encoder.mlmodelc", "decoder.mlmodelc",
    "joint.mlmodelc", "vocab.json", "config.json" };

// True when `folder` holds every entry of a converted folder.
bool isCompleteModelFolder(const std::filesystem::path& folder);

// Converts `archive` into `destination` (created when missing; entries of the same names replaced).
// Works inside destination/.partial (the state dict copied out of the archive, the converted entries),
// reading one tensor at a time, and moves the entries into place only once every one is written, with
// config.json last. Throws ModelFolderError naming the archive, member, tensor or configuration member
// at fault; then nothing is left of the conversion and no file outside `destination` is written.
void convertNemo(const std::filesystem::path& archive, const std::filesystem::path& destination,
    Networks::ParakeetModelFolder::WeightFormat format);

} // namespace ParakeetASR::Nemo
