// ModelInfo.h - names one model inside a model repository laid out as <name>/<version>/<variant>/<files>.
//
// A plain value; its functions only compute paths and texts (no disk access). Any thread.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"

#include <filesystem>
#include <optional>
#include <string>

namespace CorvaneCore {

struct ModelInfo {
    // Version folder inside the family folder; none matches any.
    std::optional<std::string> version;
    // Variant folder inside the version folder; none matches any.
    std::optional<std::string> variant;
    // Model family folder at the top of the repository.
    std::string name;
    // Where the model should run; only shown in debugDescription().
    Platform::ModelRuntime::MLComputeUnits computeUnits = Platform::ModelRuntime::MLComputeUnits::all;

    // name + "/" + (version or "*") + "/" + (variant or "*") + "/*"
    std::string globPattern() const;
    // base / name, then / version and / variant when present.
    std::filesystem::path folder(const std::filesystem::path& base) const;
    // The folder that holds the family folder `name` on the way to `path`: trailing components are dropped
    // until the last one equals `name`, and its parent is answered. None when fewer than two components
    // remain before a match.
    std::optional<std::filesystem::path> repositoryRoot(const std::filesystem::path& path) const;
    // The present ones of name, version, variant joined by "/".
    std::string description() const;
    // "ModelInfo(name: …, version: …, variant: …, computeUnit: …)", "nil" for an absent field.
    std::string debugDescription() const;

    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

} // namespace CorvaneCore
