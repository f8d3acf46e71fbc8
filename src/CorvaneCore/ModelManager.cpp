// ModelManager.cpp - the model lifecycle: state rules, download, prewarm, load and unload steps.
#include "CorvaneCore/ModelManager.h"

#include "Platform/Foundation/ExceptionText.h"
#include "CorvaneCore/CorvaneCoreError.h"
#include "CorvaneCore/Logging.h"

#include "Platform/Async/Settled.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace CorvaneCore {

using Platform::Async::Task;

namespace {

    // Moves one set of models from state to state: a step checks m_modelState, publishes a
    // transitional state, awaits the loader and publishes the result. loadModelsIfNeeded() goes
    // through the coordinator to loadUnlessLoaded(), which runs downloadModels() and then
    // loadModels(). prewarmModels() and loadModels() both get their folder from
    // downloadedModelPath() and end in runLoaderStep(). The steps share m_modelState and
    // m_modelPath, and either may change during a co_await, so the state is tested after the path
    // has been awaited, not before.
    std::string unqualifiedTypeName(const std::type_info& type)
    {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        // The text is copied before the buffer is freed, since __cxa_demangle allocates it with
        // malloc. If demangling fails, the raw type name is used, and free() accepts the null
        // pointer.
        std::string name = status == 0 && demangled ? demangled : type.name();
        std::free(demangled);
        // "CorvaneCore::ModelManager" has its last "::" at 11, so 13 characters go and
        // "ModelManager" remains.
        if (const auto colons = name.rfind("::"); colons != std::string::npos)
            name.erase(0, colons + 2);
        return name;
    }

} // namespace

ModelManager::ModelManager(
    Platform::Async::MainLoop& loop, std::shared_ptr<ModelLoader> loader, std::shared_ptr<ModelDownloader> downloader)
    : m_downloader(std::move(downloader))
    , m_loader(std::move(loader))
    , m_coordinator(loop)
{
}

void ModelManager::setModelState(ModelState state)
{
    if (state == m_modelState)
        return;
    const ModelState old = m_modelState;
    // Stored before the callback runs, so a callback that reads modelState() already sees the new
    // value.
    m_modelState = state;
    if (m_modelStateCallback)
        m_modelStateCallback(old, state);
}

std::optional<std::filesystem::path> ModelManager::modelFolderURL() const
{
    if (auto folder = m_loader->modelFolder())
        return std::filesystem::path(*folder);
    return std::nullopt;
}

const std::string& ModelManager::loggerName() const
{
    // typeid of a polymorphic object gives its dynamic type, so a subclass logs under its own
    // name. Inside this class's constructor it would still name ModelManager, hence the lookup on
    // first use.
    if (!m_loggerName)
        m_loggerName = unqualifiedTypeName(typeid(*this));
    return *m_loggerName;
}

bool ModelManager::isDownloadedOrLoaded() const
{
    return m_modelState == ModelState::downloaded || m_modelState == ModelState::loading
        || m_modelState == ModelState::loaded;
}

Task<void> ModelManager::loadModelsIfNeeded()
{
    // Lives in the coroutine frame and keeps the manager alive across suspensions.
    // shared_from_this() throws std::bad_weak_ptr if no shared_ptr owns the manager.
    std::shared_ptr<ModelManager> self = shared_from_this();
    if (m_modelState == ModelState::loaded)
        co_return;
    // The lambda only returns the member's task and is no coroutine itself, so nothing refers to
    // its capture after it returns; loadUnlessLoaded() takes its own reference.
    LoadModelsCoordinator::Operation operation = [self] { return self->loadUnlessLoaded(); };
    Task<void> running = m_coordinator.run(std::move(operation));
    co_await running;
}

Task<void> ModelManager::loadUnlessLoaded()
{
    std::shared_ptr<ModelManager> self = shared_from_this();
    // Tested again inside the run, because the caller's test was made before the coordinator
    // received the operation.
    if (m_modelState == ModelState::loaded)
        co_return;
    // Returns without work when the models are prewarmed, and loadModels() then loads from that
    // state.
    Task<void> downloading = downloadModels({});
    co_await downloading;
    Task<void> loading = loadModels();
    co_await loading;
}

Task<void> ModelManager::downloadModels(ModelDownloader::ProgressCallback progressCallback)
{
    std::shared_ptr<ModelManager> self = shared_from_this();
    const std::string prefix = "[" + loggerName() + "] ";
    if (m_modelState != ModelState::unloaded) {
        Logging::debug(prefix + "Models already downloaded (state: " + std::string(description(m_modelState))
            + "), skipping download");
        co_return;
    }
    // A supplied folder goes from `unloaded` straight to `downloaded`: `downloading` is never
    // reported and the progress callback is not used.
    if (auto folder = m_loader->modelFolder()) {
        Logging::debug(prefix + "modelFolder is set, skipping download");
        m_modelPath = std::filesystem::path(*folder);
        setModelState(ModelState::downloaded);
        co_return;
    }
    Logging::info(prefix + "Starting download process...");
    // Set before the first suspension, so a second call arriving meanwhile leaves at the state
    // test above instead of starting another download.
    setModelState(ModelState::downloading);
    // settled() hands a failure back as a value, which lets the state be reset and the error
    // logged before the exception travels on.
    auto downloaded
        = co_await Platform::Async::settled(m_loader->downloadModels(m_downloader, std::move(progressCallback)));
    if (!downloaded) {
        setModelState(ModelState::unloaded);
        Logging::error(
            prefix + "Failed to download models: " + Platform::Foundation::exceptionText(downloaded.error()));
        downloaded.rethrowIfFailed();
    }
    const std::filesystem::path folder = downloaded.value();
    // Set before the state, so a callback told of `downloaded` can already read modelPath().
    m_modelPath = folder;
    setModelState(ModelState::downloaded);
    Logging::info(prefix + "Models downloaded to " + folder.string());
}

Task<std::filesystem::path> ModelManager::downloadedModelPath()
{
    // Holds no reference to the manager itself; prewarmModels() and loadModels() hold one while
    // they await it. After an unload the state is `unloaded` again, so the download step is
    // repeated even though m_modelPath still has a value.
    if (m_modelState == ModelState::unloaded) {
        Task<void> downloading = downloadModels({});
        co_await downloading;
    }
    if (m_modelPath)
        co_return *m_modelPath;
    // Reached when no path was stored, for example after setModelState() was called from outside
    // with `downloaded`.
    if (auto folder = modelFolderURL())
        co_return *folder;
    throw CorvaneCoreError::invalidConfiguration(
        "No model path available. Call downloadModels() first, or provide modelFolder.");
}

Task<void> ModelManager::prewarmModels()
{
    std::shared_ptr<ModelManager> self = shared_from_this();
    const std::string prefix = "[" + loggerName() + "] ";
    // May itself move the state from `unloaded` to `downloaded`, so the tests below must come
    // after it.
    std::filesystem::path path = co_await downloadedModelPath();
    if (m_modelState == ModelState::prewarmed) {
        Logging::debug(prefix + "Models already prewarmed, skipping");
        co_return;
    }
    if (m_modelState != ModelState::downloaded)
        throw CorvaneCoreError::invalidConfiguration(
            "Cannot prewarm in state: " + std::string(description(m_modelState)));
    co_await runLoaderStep(path, true, ModelState::prewarming, ModelState::prewarmed,
        prefix + "Failed to prewarm models: ", prefix + "Models prewarmed successfully");
}

Task<void> ModelManager::loadModels()
{
    std::shared_ptr<ModelManager> self = shared_from_this();
    const std::string prefix = "[" + loggerName() + "] ";
    std::filesystem::path path = co_await downloadedModelPath();
    if (m_modelState == ModelState::loaded) {
        Logging::debug(prefix + "Models already loaded, skipping");
        co_return;
    }
    // Prewarming is optional: both states lead directly to loading. In `unloading`, with a path
    // known, the message is "Cannot load in state: Unloading".
    if (m_modelState != ModelState::downloaded && m_modelState != ModelState::prewarmed)
        throw CorvaneCoreError::invalidConfiguration("Cannot load in state: " + std::string(description(m_modelState)));
    co_await runLoaderStep(path, false, ModelState::loading, ModelState::loaded,
        prefix + "Failed to load models: ", prefix + "Models loaded successfully");
}

// The path and texts are taken by value so that the coroutine frame owns them while the loader
// works.
Task<void> ModelManager::runLoaderStep(std::filesystem::path path, bool prewarming, ModelState during, ModelState after,
    std::string failurePrefix, std::string successText)
{
    setModelState(during);
    auto outcome = co_await Platform::Async::settled(m_loader->loadModels(path, prewarming));
    if (!outcome) {
        // Also applies when loading fails from `prewarmed`: the next attempt starts at
        // downloadModels() again.
        setModelState(ModelState::unloaded);
        Logging::error(failurePrefix + Platform::Foundation::exceptionText(outcome.error()));
        outcome.rethrowIfFailed();
    }
    setModelState(after);
    Logging::info(successText);
}

Task<void> ModelManager::unloadModels()
{
    std::shared_ptr<ModelManager> self = shared_from_this();
    if (m_modelState != ModelState::loaded && m_modelState != ModelState::prewarmed)
        co_return;
    // Published before the await, so a second unloadModels() call meanwhile returns at the test
    // above.
    setModelState(ModelState::unloading);
    Task<void> unloading = m_loader->unloadModels();
    co_await unloading;
    setModelState(ModelState::unloaded);
}

} // namespace CorvaneCore
