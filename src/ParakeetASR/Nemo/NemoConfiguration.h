// NemoConfiguration.h - model_config.yaml mapped onto the checkpoint configuration: the same key names
// and the same checks as a checkpoint's config.json, plus what only the archive's file holds (the
// vocabulary list and the tokenizer member).
//
// A plain function over text; safe on any thread.
#pragma once

#include "ParakeetASR/Networks/CheckpointConfig.h"

#include <optional>
#include <string>
#include <vector>

namespace ParakeetASR::Nemo {

struct NemoConfiguration {
    Networks::CheckpointConfig checkpoint;
    // joint.vocabulary when the file lists it.
    std::optional<std::vector<std::string>> vocabulary;
    // The member tokenizer.model_path names ("nemo:<member>"), when it names one.
    std::optional<std::string> tokenizerMember;
};

// Throws ModelFolderError naming `fileName` and the member: not YAML, nested too deep or too large, a
// value the networks cannot run (see CheckpointConfig::read).
NemoConfiguration readNemoConfiguration(const std::string& yaml, const std::string& fileName = "model_config.yaml");

// The file's values as JSON (YAML 1.2 core scalars), bounded in depth and in node count. Throws
// ModelFolderError naming `fileName`: not YAML, nested too deep or too large, not a mapping of sections.
nlohmann::json readNemoYaml(const std::string& yaml, const std::string& fileName = "model_config.yaml");

} // namespace ParakeetASR::Nemo
