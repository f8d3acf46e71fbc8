// ModelLoader.h - the model-specific half of a ModelManager: where the models are, how they are fetched,
// loaded (or only prewarmed) and released.
//
// Implemented by the client that owns the models; the manager shares it (std::shared_ptr). Its tasks run
// on the manager's main loop and offload blocking work (the downloader's operations, model loading) to
// a worker.
#pragma once

#include "Platform/Async/Task.h"
#include "CorvaneCore/ModelDownloader.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace CorvaneCore {

class ModelLoader {
public:
    virtual ~ModelLoader() = default;

    // A model folder the client supplies itself; none when the models must be downloaded.
    virtual std::optional<std::string> modelFolder() const = 0;
    // Fetches the models with `downloader` and answers the folder that now holds them. May fail.
    virtual Platform::Async::Task<std::filesystem::path> downloadModels(
        std::shared_ptr<ModelDownloader> downloader, ModelDownloader::ProgressCallback progressCallback)
        = 0;
    // Loads the models from `folder`; with `prewarmMode` only prewarms them. May fail.
    virtual Platform::Async::Task<void> loadModels(std::filesystem::path folder, bool prewarmMode) = 0;
    // Releases the models; cannot fail.
    virtual Platform::Async::Task<void> unloadModels() = 0;
};

} // namespace CorvaneCore
