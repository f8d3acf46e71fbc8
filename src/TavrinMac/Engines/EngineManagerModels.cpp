// EngineManagerModels.cpp - the engine manager's installed models, downloads, deletion and the
// loading of engine instances and of the voice-activity model.
#include "TavrinMac/Engines/EngineManager.h"

#include "Platform/Async/Offload.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/EngineError.h"

#include <system_error>

namespace TavrinMac {

using Platform::Async::OneShot;
using Platform::Async::Task;

namespace {

// Keeps the record of installed engines and turns model files into live engine instances.
// Downloads and loads each run through a per-engine JoinedAttempt, and each kind first waits for a
// running attempt of the other kind. A loaded engine is published through its setter; a finished
// download then calls markInstalled and a failed load calls markUninstalled, and both of these
// write the preferences. Callers change collections by copying them, editing the copy and passing
// it to a setter, which notifies observers.
constexpr const char* installedIDsKey = "installedEngineIDs";
constexpr const char* installedModelsKey = "installedEngineModels";

// Waits for a running attempt and ignores how it ended.
Task<void> waitQuietly(OneShot<bool> running)
{
    // The failure already reaches the callers of that attempt; the side waiting here goes on with
    // its own work.
    try {
        co_await running;
    } catch (...) {
    }
}

} // namespace

void EngineManager::setInstalledEngines(std::set<EngineID> engines)
{
    // The comparison works only because callers pass an edited copy. Changing the member in place
    // would make both sides equal and silence the notification.
    if (engines == m_installedEngines)
        return;
    m_installedEngines = std::move(engines);
    notify(Property::installedEngines);
}

void EngineManager::setInstalledEngineModels(std::map<EngineID, std::string> models)
{
    if (models == m_installedEngineModels)
        return;
    m_installedEngineModels = std::move(models);
    notify(Property::installedEngineModels);
}

void EngineManager::setDownloadingEngines(std::map<EngineID, DownloadProgress> downloads)
{
    m_downloadingEngines = std::move(downloads);
    notify(Property::downloadingEngines);
}

void EngineManager::setVentriqEngine(std::shared_ptr<VentriqEngine> engine)
{
    m_ventriqEngine = std::move(engine);
    notify(Property::ventriqEngine);
}

void EngineManager::setParakeetEngine(std::shared_ptr<ParakeetTDTEngine> engine)
{
    m_parakeetEngine = std::move(engine);
    notify(Property::parakeetEngine);
}

void EngineManager::markInstalled(EngineID id)
{
    std::set<EngineID> engines = m_installedEngines;
    engines.insert(id);
    setInstalledEngines(std::move(engines));
    if (id != EngineID::appleSpeechAnalyzer) {
        std::map<EngineID, std::string> models = m_installedEngineModels;
        // The dereference needs a model name, which the system engine lacks, so the check above
        // must stay in front of it.
        models[id] = *currentModelName(id);
        setInstalledEngineModels(std::move(models));
    }
    persistInstalledEngines();
}

void EngineManager::markUninstalled(EngineID id)
{
    if (id == EngineID::appleSpeechAnalyzer)
        return;
    std::set<EngineID> engines = m_installedEngines;
    engines.erase(id);
    setInstalledEngines(std::move(engines));
    std::map<EngineID, std::string> models = m_installedEngineModels;
    models.erase(id);
    setInstalledEngineModels(std::move(models));
    persistInstalledEngines();
    // Comes last because setManualEngineOverride also repairs the language, and that repair should
    // see the engine already gone. An empty override never equals an id, so the automatic choice
    // is left alone.
    if (m_manualEngineOverride == id)
        setManualEngineOverride(std::nullopt);
}

bool EngineManager::needsModelUpdate(EngineID id) const
{
    if (id == EngineID::appleSpeechAnalyzer)
        return false;
    auto entry = m_installedEngineModels.find(id);
    // An engine with no recorded model also counts as needing an update, so the answer is true for
    // one that was never installed.
    return entry == m_installedEngineModels.end() || entry->second != currentModelName(id);
}

void EngineManager::persistInstalledEngines()
{
    std::vector<std::string> identifiers;
    for (EngineID id : m_installedEngines)
        identifiers.emplace_back(rawValue(id));
    std::map<std::string, std::string> models;
    for (const auto& [id, model] : m_installedEngineModels)
        models.emplace(std::string(rawValue(id)), model);
    m_preferences.setStringList(installedIDsKey, identifiers);
    m_preferences.setStringMap(installedModelsKey, models);
}

std::optional<std::int64_t> EngineManager::availableCapacity() const
{
    // The folder may not exist yet on a new account; its nearest existing parent is on the same volume.
    std::filesystem::path folder = m_applicationSupport;
    std::error_code error;
    // Climbs until a folder exists: with only /home/u present, /home/u/.local/share ends at
    // /home/u. The error_code overload reports a failed lookup as false instead of throwing, so
    // the climb goes on. The parent checks end the loop at the root, which is its own parent, and
    // at a single relative name, which has none.
    while (!folder.empty() && !std::filesystem::exists(folder, error) && folder.has_parent_path() && folder != folder.parent_path())
        folder = folder.parent_path();
    return m_systemInfo.availableDiskBytes(folder);
}

Task<void> EngineManager::ensureSpace(std::int64_t megabytes)
{
    std::shared_ptr<EngineManager> self = shared_from_this();
    const std::int64_t bytes = megabytes * 1'000'000;
    // For 500 megabytes this is 500,000,000 + 100,000,000 + 200,000,000 = 800,000,000 bytes.
    // Exactly that much free space is enough.
    const std::int64_t required = bytes + static_cast<std::int64_t>(static_cast<double>(bytes) * 0.2) + 200'000'000;
    std::optional<std::int64_t> available;
    try {
        auto query = [self] { return self->availableCapacity(); };
        available = co_await Platform::Async::offload(m_diskQueue, std::move(query));
    } catch (...) {
        // A query that never ran leaves the capacity unknown, which lets the download go ahead.
    }
    if (available && *available < required)
        throw EngineDownloadError::insufficientSpace(required, *available);
}

std::shared_ptr<JoinedAttempt>& EngineManager::attempt(std::map<EngineID, std::shared_ptr<JoinedAttempt>>& attempts, EngineID id)
{
    std::shared_ptr<JoinedAttempt>& entry = attempts[id];
    // The entry stays in the map after a run ends, so later attempts for the same engine reuse the
    // object.
    if (!entry)
        entry = std::make_shared<JoinedAttempt>();
    return entry;
}

std::function<void(const std::string&, double)> EngineManager::makeProgressHandler(EngineID id)
{
    // Held weakly so that an engine keeping the handler does not keep the manager alive. The loop
    // is captured separately because the manager may be gone when a report arrives, so the loop
    // must outlive the handler.
    std::weak_ptr<EngineManager> weak = weak_from_this();
    Platform::Async::MainLoop* loop = &m_loop;
    return [weak, loop, id](const std::string& stage, double fraction) {
        // Posting moves the update to the main thread whichever thread reports. The stage is
        // copied because the caller's string may be gone by the time the closure runs.
        loop->post([weak, id, stage, fraction] {
            if (std::shared_ptr<EngineManager> manager = weak.lock())
                manager->updateDownloadProgress(id, stage, fraction);
        });
    };
}

void EngineManager::updateDownloadProgress(EngineID id, const std::string& stage, double fraction)
{
    auto entry = m_downloadingEngines.find(id);
    // Reports are posted, so one can arrive after its download has ended. Dropping it keeps a
    // finished row from coming back.
    if (entry == m_downloadingEngines.end())
        return;
    std::map<EngineID, DownloadProgress> downloads = m_downloadingEngines;
    downloads[id] = DownloadProgress { entry->second.engineID, fraction, entry->second.totalBytes, stage == "load" };
    setDownloadingEngines(std::move(downloads));
}

Task<void> EngineManager::download(EngineID id)
{
    // Keeps the manager alive across the suspension; performDownload holds no such reference
    // itself and relies on this frame.
    std::shared_ptr<EngineManager> self = shared_from_this();
    if (id == EngineID::appleSpeechAnalyzer)
        co_return;
    std::shared_ptr<JoinedAttempt> downloading = attempt(m_downloadAttempts, id);
    Task<void> work = performDownload(id);
    Task<void> joined = runJoined(std::move(downloading), std::move(work));
    co_await joined;
}

Task<void> EngineManager::performDownload(EngineID id)
{
    // A start-up load of this engine finishes first, so the two never touch the model files at once.
    if (std::shared_ptr<JoinedAttempt> loading = attempt(m_loadAttempts, id); loading->isRunning()) {
        Task<void> waiting = waitQuietly(loading->join());
        co_await waiting;
    }
    // This check and the space check run before the row is added, so a refusal here leaves no row
    // to clean up.
    if (id == EngineID::ventriq && !meetsWhisperMemoryRule())
        throw EngineDownloadError::unsupportedDevice();
    if (std::optional<EngineInfo> info = engineInfo(id); info && info->downloadSizeMB) {
        Task<void> check = ensureSpace(*info->downloadSizeMB);
        co_await check;
    }

    std::map<EngineID, DownloadProgress> downloads = m_downloadingEngines;
    // The row must exist before the engine starts, since updateDownloadProgress ignores ids
    // without one.
    downloads[id] = DownloadProgress { id, 0.0, 0, false };
    setDownloadingEngines(std::move(downloads));

    std::exception_ptr failure;
    try {
        if (id == EngineID::ventriq) {
            std::shared_ptr<VentriqEngine> engine = m_factory->makeVentriqEngine();
            Task<void> work = engine->downloadAndLoad(makeProgressHandler(id));
            co_await work;
            // Published only once loading has succeeded. If the await throws, the new engine is
            // dropped and any earlier instance stays in place.
            setVentriqEngine(std::move(engine));
        } else {
            std::shared_ptr<ParakeetTDTEngine> engine = m_factory->makeParakeetTDTEngine();
            Task<void> work = engine->load(makeProgressHandler(id));
            co_await work;
            setParakeetEngine(std::move(engine));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Copied afresh after the await, because other engines' downloads may have changed the map in
    // the meantime; the earlier copy would undo their progress.
    std::map<EngineID, DownloadProgress> remaining = m_downloadingEngines;
    remaining.erase(id);
    if (failure) {
        setDownloadingEngines(std::move(remaining));
        throw EngineDownloadError::classifying(failure);
    }
    // Marked before the row is removed, so observers never see the engine as neither downloading
    // nor installed.
    markInstalled(id);
    setDownloadingEngines(std::move(remaining));
}

Task<void> EngineManager::loadEngineIfInstalled(EngineID id)
{
    std::shared_ptr<EngineManager> self = shared_from_this();
    if (id == EngineID::appleSpeechAnalyzer || !m_installedEngines.contains(id))
        co_return;
    if ((id == EngineID::ventriq && m_ventriqEngine) || (id == EngineID::parakeetTDT && m_parakeetEngine))
        co_return;
    std::shared_ptr<JoinedAttempt> loading = attempt(m_loadAttempts, id);
    Task<void> work = performLoad(id);
    Task<void> joined = runJoined(std::move(loading), std::move(work));
    co_await joined;
}

Task<void> EngineManager::performLoad(EngineID id)
{
    // A running download of this engine loads it too; wait for it, then see what is left to do.
    if (std::shared_ptr<JoinedAttempt> downloading = attempt(m_downloadAttempts, id); downloading->isRunning()) {
        Task<void> waiting = waitQuietly(downloading->join());
        co_await waiting;
        // A failed download does not end the load: if the engine is still recorded as installed
        // and has no instance, loading from the files is tried below.
        if (!m_installedEngines.contains(id) || (id == EngineID::ventriq ? m_ventriqEngine != nullptr : m_parakeetEngine != nullptr))
            co_return;
    }
    std::exception_ptr failure;
    try {
        if (id == EngineID::ventriq) {
            std::shared_ptr<VentriqEngine> engine = m_factory->makeVentriqEngine();
            Task<void> work = engine->loadInstalled();
            co_await work;
            setVentriqEngine(std::move(engine));
        } else {
            std::shared_ptr<ParakeetTDTEngine> engine = m_factory->makeParakeetTDTEngine();
            // The progress handler is empty because a load adds no row to downloadingEngines.
            Task<void> work = engine->load([](const std::string&, double) { });
            co_await work;
            setParakeetEngine(std::move(engine));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Runs before the throw, so a caller that catches the error already sees the engine
        // uninstalled and any manual choice of it cleared.
        markUninstalled(id);
        throw EngineDownloadError::classifying(failure);
    }
}

void EngineManager::deleteModel(EngineID id)
{
    switch (id) {
    case EngineID::appleSpeechAnalyzer:
        return;
    case EngineID::ventriq: {
        // Released explicitly because activeEngine() hands out shared pointers; another holder
        // could keep the object, and its pipeline, alive after the member is reset.
        if (m_ventriqEngine)
            m_ventriqEngine->releasePipeline();
        setVentriqEngine(nullptr);
        if (m_ventriqModels) {
            // Captures the store and the variant by value, not the manager, so the removal can
            // still run after the manager is gone.
            auto removal = [store = m_ventriqModels, variant = VentriqEngine::modelVariant()] {
                try {
                    store->deleteModel(variant);
                } catch (...) {
                    // Leftover files only cost space; the engine counts as uninstalled either way.
                }
            };
            m_diskQueue.submit(std::move(removal), Platform::Async::WorkPriority::Utility);
        }
        markUninstalled(id);
        return;
    }
    case EngineID::parakeetTDT:
        // The recogniser's files stay in the speech-model cache, so a later download finds them.
        if (m_parakeetEngine)
            m_parakeetEngine->releaseModel();
        setParakeetEngine(nullptr);
        markUninstalled(id);
        return;
    }
}

Task<void> EngineManager::loadVADIfNeeded()
{
    // The loading state is a member of the manager, so the manager must outlive the awaited task.
    std::shared_ptr<EngineManager> self = shared_from_this();
    Task<void> loading = m_vadLoading.loadVADIfNeeded();
    co_await loading;
}

} // namespace TavrinMac
