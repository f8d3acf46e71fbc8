// SileroModelSeed.cpp - writing the cached model folder from the bundled weights.
#include "TavrinMac/App/SileroModelSeed.h"

#include "AudioCommon/HuggingFaceDownloader.h"
#include "Platform/Async/Offload.h"
#include "Platform/Foundation/Logger.h"
#include "SpeechVAD/SileroCompiledModel.h"
#include "SpeechVAD/SileroVADModel.h"
#include "TavrinMac/Engines/SileroVADLoader.h"

#include <fstream>
#include <system_error>

namespace TavrinMac::SileroModelSeed {

namespace fs = std::filesystem;

namespace {

    const Platform::Foundation::Logger& seedLogger()
    {
        static const Platform::Foundation::Logger log("org.tavrin.app", "ModelSeed");
        return log;
    }

} // namespace

fs::path bundledWeights(const fs::path& resources)
{
    return resources / "models" / "silero-vad-v5" / "model.safetensors";
}

bool seedCache(const fs::path& weights)
{
    try {
        const fs::path folder = AudioCommon::HuggingFaceDownloader::getCacheDirectory(
            SpeechVAD::SileroVADModel::defaultModelId(SpeechVAD::SileroVADEngine::coreml),
            SpeechVAD::SileroVADModel::cacheFolderName);
        const fs::path compiled = folder / SpeechVAD::SileroCompiledModel::folderName;
        std::error_code error;
        if (fs::is_regular_file(compiled / "model.json", error)
            && fs::is_regular_file(compiled / SpeechVAD::SileroCompiledModel::weightFileName, error))
            return true;
        if (!fs::is_regular_file(weights, error)) {
            seedLogger().warning("The bundled voice-activity model is missing: " + weights.string());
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
        seedLogger().notice("Seeded the voice-activity model from the application's own copy");
        return true;
    } catch (const std::exception& failure) {
        seedLogger().error(std::string("Could not seed the voice-activity model: ") + failure.what());
        return false;
    }
}

namespace {

    // Parameters by value: they live in the coroutine's frame across its awaits.
    Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> seedAndLoad(
        Platform::Async::WorkQueue* pool, fs::path weights, EngineManager::VADModelLoader load)
    {
        auto seed = [weights] { return seedCache(weights); };
        const bool seeded = co_await Platform::Async::offload(*pool, std::move(seed));
        static_cast<void>(seeded); // a failed seed is logged; the loader then tries the hub
        Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> loading = load();
        std::shared_ptr<SpeechVAD::SileroVADModel> model = co_await loading;
        co_return model;
    }

} // namespace

EngineManager::VADModelLoader seededLoader(Platform::Async::WorkQueue& pool, fs::path weights)
{
    return [pool = &pool, weights = std::move(weights), load = makeSileroVADLoader(pool)] {
        return seedAndLoad(pool, weights, load);
    };
}

} // namespace TavrinMac::SileroModelSeed
