// CompiledModelFolder.h - the compiled network inside a downloaded model folder, loaded for the CPU and
// Neural Engine compute units.
#pragma once

#include "Platform/ModelRuntime/MLModel.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace SpeechVAD {

// Loads `folder` / `name`. Throws AudioModelError::modelLoadFailed with `modelId`: "CoreML model not found
// at <path>" when nothing is there, "Failed to load CoreML model" (the runtime's error underneath) when the
// runtime cannot load it. Blocks on the disk.
std::unique_ptr<Platform::ModelRuntime::MLModel> loadCompiledModelFolder(
    const std::filesystem::path& folder, std::string_view name, const std::string& modelId);

} // namespace SpeechVAD
