// SileroModelSeed.cpp - writing the cached model folder from the bundled weights.
#include "TavrinMac/App/SileroModelSeed.h"

#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "Platform/Async/Offload.h"
#include "Platform/Foundation/Logger.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "TavrinMac/App/Log.h"
#include "TavrinMac/Engines/SileroVADLoader.h"

#include <fstream>
#include <optional>
#include <system_error>

namespace TavrinMac::SileroModelSeed {

namespace fs = std::filesystem;

namespace {

    // The default repository's folder in the speech-model cache.
    fs::path cachedFolder()
    {
        return AudioCommon::HuggingFaceDownloader::getCacheDirectory(
            SpeechVAD::SileroVADModel::defaultModelId(SpeechVAD::SileroVADEngine::coreml),
            SpeechVAD::SileroVADModel::cacheFolderName);
    }

} // namespace

fs::path bundledWeights(const fs::path& resources)
{
    return resources / "models" / "silero-vad-v5" / "model.safetensors";
}

bool seedCache(const fs::path& weights)
{
    try {
        const fs::path folder = cachedFolder();
        const fs::path compiled = folder / SpeechVAD::SileroCompiledModel::folderName;
        std::error_code error;
        if (fs::is_regular_file(compiled / "model.json", error)
            && fs::is_regular_file(compiled / SpeechVAD::SileroCompiledModel::weightFileName, error))
            return true;
        if (!fs::is_regular_file(weights, error)) {
            AppLog::modelSeed().warning("The bundled voice-activity model is missing: " + weights.string());
            return false;
        }
        fs::create_directories(folder);
        if (!fs::exists(folder / "config.json", error))
            std::ofstream(folder / "config.json") << "{}\n";
        // Written beside and renamed into place, so an interrupted seed is never taken for a model.
        const fs::path partial = folder / (std::string(SpeechVAD::SileroCompiledModel::folderName) + ".partial");
        fs::remove_all(partial, error);
        SpeechVAD::SileroCompiledModel::make(weights, partial);
        fs::remove_all(compiled, error);
        fs::rename(partial, compiled);
        AppLog::modelSeed().notice("Seeded the voice-activity model from the application's own copy");
        return true;
    } catch (const std::exception& failure) {
        AppLog::modelSeed().error(std::string("Could not seed the voice-activity model: ") + failure.what());
        return false;
    }
}

namespace {

    // Parameters by value: they live in the coroutine's frame across its awaits.
    Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> seedAndLoad(
        Platform::Async::WorkQueue* pool, fs::path weights, EngineManager::VADModelLoader load)
    {
        auto seed = [weights]() -> std::optional<fs::path> {
            if (!seedCache(weights))
                return std::nullopt;
            return cachedFolder();
        };
        const std::optional<fs::path> seeded = co_await Platform::Async::offload(*pool, std::move(seed));
        if (seeded) {
            // Every file the model needs is on disk: it loads from there, and the model hub is not asked
            // for its file list (the same road a download takes offline).
            auto loadSeeded = [folder = *seeded]() -> std::shared_ptr<SpeechVAD::SileroVADModel> {
                try {
                    return SpeechVAD::SileroVADModel::load(folder,
                        SpeechVAD::SileroVADModel::defaultModelId(SpeechVAD::SileroVADEngine::coreml),
                        SpeechVAD::SileroVADEngine::coreml);
                } catch (const std::exception& failure) {
                    AppLog::modelSeed().error(
                        std::string("The cached voice-activity model does not load: ") + failure.what());
                    return nullptr;
                }
            };
            std::shared_ptr<SpeechVAD::SileroVADModel> model
                = co_await Platform::Async::offload(*pool, std::move(loadSeeded));
            if (model)
                co_return model;
        }
        // A failed seed or load is logged; the default loader then fetches the model from the hub.
        Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> loading = load();
        std::shared_ptr<SpeechVAD::SileroVADModel> model = co_await loading;
        co_return model;
    }

} // namespace

EngineManager::VADModelLoader seededLoader(
    Platform::Async::WorkQueue& pool, fs::path weights, std::optional<std::string> endpoint)
{
    return [pool = &pool, weights = std::move(weights), load = makeSileroVADLoader(pool, std::move(endpoint))] {
        return seedAndLoad(pool, weights, load);
    };
}

} // namespace TavrinMac::SileroModelSeed
