// ModelManager.h - drives one set of models through download, prewarm, load and unload, refusing what
// does not fit the current ModelState; the model-specific work is its ModelLoader's.
//
// Keep it in a std::shared_ptr: its operations hold it while they run. Confined to the main loop: every
// operation starts and resumes there, and the state callback runs synchronously there. The manager never
// calls its downloader itself; it hands it to the loader's download step. Only loadModelsIfNeeded() is
// serialised (concurrent calls share one run); other operations are not guarded against each other.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "CorvaneCore/LoadModelsCoordinator.h"
#include "CorvaneCore/ModelDownloader.h"
#include "CorvaneCore/ModelLoader.h"
#include "CorvaneCore/ModelState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace CorvaneCore {

class ModelManager : public std::enable_shared_from_this<ModelManager> {
public:
    // Told the old and the new state of every change.
    using ModelStateCallback = std::function<void(ModelState oldState, ModelState newState)>;

    ModelManager(Platform::Async::MainLoop& loop, std::shared_ptr<ModelLoader> loader,
        std::shared_ptr<ModelDownloader> downloader);
    virtual ~ModelManager() = default;

    ModelState modelState() const { return m_modelState; }
    // Stores the state; a different value is reported to the callback.
    void setModelState(ModelState state);
    const ModelStateCallback& modelStateCallback() const { return m_modelStateCallback; }
    void setModelStateCallback(ModelStateCallback callback) { m_modelStateCallback = std::move(callback); }
    // The models' folder once downloaded or given; kept after unloading.
    const std::optional<std::filesystem::path>& modelPath() const { return m_modelPath; }
    // The loader's model folder as a path, or none.
    std::optional<std::filesystem::path> modelFolderURL() const;
    // The unqualified name of the object's own class ("ModelManager" for this one); prefix of its log lines.
    const std::string& loggerName() const;
    const std::shared_ptr<ModelDownloader>& downloader() const { return m_downloader; }
    const std::shared_ptr<ModelLoader>& loader() const { return m_loader; }

    // Downloads (when needed) and loads, unless loaded; concurrent calls share one run, which finishes even
    // when its callers are cancelled. Rethrows the run's failure.
    virtual Platform::Async::Task<void> loadModelsIfNeeded();
    // In `unloaded` only: takes the loader's folder, or has the loader download. A failed download sets the
    // state back to `unloaded` and is rethrown.
    virtual Platform::Async::Task<void> downloadModels(ModelDownloader::ProgressCallback progressCallback = {});
    // Downloads first when `unloaded`, then prewarms from `downloaded` (nothing when `prewarmed`). Throws
    // CorvaneCoreError invalidConfiguration without a model path or in another state ("Cannot prewarm in
    // state: <state>"), and the loader's failure (the state is then `unloaded`).
    virtual Platform::Async::Task<void> prewarmModels();
    // Downloads first when `unloaded`, then loads from `downloaded` or `prewarmed` (nothing when `loaded`).
    // Throws as prewarmModels() does ("Cannot load in state: <state>").
    virtual Platform::Async::Task<void> loadModels();
    // From `loaded` or `prewarmed` only: releases the models through the loader; the state ends `unloaded`.
    virtual Platform::Async::Task<void> unloadModels();

    // True in `downloaded`, `loading` and `loaded`.
    bool isDownloadedOrLoaded() const;
    bool isLoaded() const { return m_modelState == ModelState::loaded; }

private:
    // Downloads first when `unloaded`; then the downloaded folder, else the configured one.
    Platform::Async::Task<std::filesystem::path> downloadedModelPath();
    Platform::Async::Task<void> loadUnlessLoaded();
    // The loader's load (or prewarm) step between `during` and `after`; on failure the state ends
    // `unloaded`, the failure is logged after `failurePrefix` and rethrown.
    Platform::Async::Task<void> runLoaderStep(std::filesystem::path path, bool prewarming, ModelState during,
        ModelState after, std::string failurePrefix, std::string successText);

    ModelState m_modelState = ModelState::unloaded;
    ModelStateCallback m_modelStateCallback;
    std::optional<std::filesystem::path> m_modelPath;
    std::shared_ptr<ModelDownloader> m_downloader;
    std::shared_ptr<ModelLoader> m_loader;
    mutable std::optional<std::string> m_loggerName;
    LoadModelsCoordinator m_coordinator;
};

} // namespace CorvaneCore
