// CompiledModelManifest.h - model.json of a compiled model folder (docs/ModelFolderFormat.md).
//
// Reading and writing touch the disk: call off the main thread. The value itself is plain data.
#pragma once

#include "Platform/ModelRuntime/MLModelDescription.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::ModelRuntime {

struct CompiledModelManifest {
    // The one format version this runtime reads and writes.
    static constexpr int currentFormatVersion = 1;
    static constexpr std::string_view fileName = "model.json";
    // model.json files larger than this are refused unread.
    static constexpr std::uintmax_t maxFileSize = 1 << 20;

    int formatVersion = currentFormatVersion;
    // Selects the native network (registerArchitecture).
    std::string architecture;
    MLModelDescription description;
    // Weight files of the network: plain file names inside the folder, in the order the network wants.
    std::vector<std::string> weightFiles;

    // Reads and checks <folder>/model.json. Throws MLModelError: Io when the file is missing, unreadable
    // or too large; InvalidModel when it is not JSON of this format, has another format version, a
    // malformed or duplicate feature, or a weight file name that is not a plain name within the folder.
    // The weight files themselves are not looked at.
    static CompiledModelManifest read(const std::filesystem::path& folder);

    // Parses the text of a model.json; throws MLModelError (InvalidModel) as read() does.
    static CompiledModelManifest parse(std::string_view json);

    // The model.json text of this manifest.
    std::string toJson() const;

    // Writes <folder>/model.json, creating the folder. Throws MLModelError (Io) when that fails.
    void write(const std::filesystem::path& folder) const;
};

} // namespace Platform::ModelRuntime
