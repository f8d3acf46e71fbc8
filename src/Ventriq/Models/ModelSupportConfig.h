// ModelSupportConfig.h - the per-device model-support table, and the engine's built-in one.
//
// Built from a name, a version and rows; a table whose name is part of the built-in table's name is
// merged with the built-in rows when asked (JSON decoding always asks). `knownModels` collects every
// supported name in row order, `defaultSupport` answers devices no row matches, and every row's
// `disabled` list holds the known models it does not support. Values; the built-in table is made
// once, on first use, and is then read-only (any thread).
#pragma once

#include "Ventriq/Models/DeviceSupport.h"
#include "CorvaneCore/JsonCoder.h"
#include "Ventriq/Models/ModelSupport.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Ventriq {

struct ModelSupportConfig {
    ModelSupportConfig(std::string repoName, std::string repoVersion, std::vector<DeviceSupport> deviceSupports,
        bool includeFallback = true);

    std::string repoName;
    std::string repoVersion;
    std::vector<DeviceSupport> deviceSupports;
    std::vector<std::string> knownModels;
    DeviceSupport defaultSupport;

    // Fills every row's `disabled` list from `knownModels`; `defaultSupport` is left alone.
    void computeDisabledModels();
    // The models of the row with the longest identifier that begins `deviceIdentifier` (the first such
    // row on a tie), else those of `defaultSupport`. Logs the match (debug) or its absence (info).
    ModelSupport modelSupport(std::string_view deviceIdentifier) const;

    // The largest table decoding accepts: rows, identifiers and models per row, models over all rows
    // (each row's disabled list may hold every known model), and bytes per name.
    static constexpr std::size_t maxRows = 64;
    static constexpr std::size_t maxIdentifiersPerRow = 128;
    static constexpr std::size_t maxModelsPerRow = 128;
    static constexpr std::size_t maxModels = 256;
    static constexpr std::size_t maxNameLength = 128;

    // Keys "name", "version", "device_support" (all required). Decoding merges with the built-in rows;
    // it fails with JsonCodingError (dataCorrupted) for a table beyond the bounds above.
    CorvaneCore::Json toJson() const;
    static ModelSupportConfig fromJson(const CorvaneCore::Json& json);
};

// The built-in table ("ventriq-coreml-fallback", version "0.4", six rows).
const ModelSupportConfig& fallbackModelSupportConfig();
// The built-in rows' supported names in row order, duplicates removed.
const std::vector<std::string>& fallbackKnownModels();

} // namespace Ventriq
