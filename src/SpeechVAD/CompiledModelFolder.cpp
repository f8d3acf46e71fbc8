// CompiledModelFolder.cpp - the existence check and the wrapped load of a compiled network folder.
#include "SpeechVAD/CompiledModelFolder.h"

#include "AudioCommon/Protocols/AudioModelError.h"

#include <exception>
#include <system_error>

namespace SpeechVAD {

std::unique_ptr<Platform::ModelRuntime::MLModel> loadCompiledModelFolder(
    const std::filesystem::path& folder, std::string_view name, const std::string& modelId)
{
    const std::filesystem::path modelPath = folder / name;
    std::error_code error;
    if (!std::filesystem::exists(modelPath, error))
        throw AudioCommon::AudioModelError::modelLoadFailed(modelId, "CoreML model not found at " + modelPath.string());
    try {
        return Platform::ModelRuntime::MLModel::load(
            modelPath, Platform::ModelRuntime::MLComputeUnits::cpuAndNeuralEngine);
    } catch (...) {
        throw AudioCommon::AudioModelError::modelLoadFailed(
            modelId, "Failed to load CoreML model", std::current_exception());
    }
}

} // namespace SpeechVAD
