// EngineManager.cpp - start-up, selection of engine and language, installed models, downloads, deletion,
// the loading of engine instances and of the voice-activity model.
#include "TavrinMac/Engines/EngineManager.h"

#include "Platform/Async/Offload.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Speech/SystemSpeech.h"
#include "Platform/Text/Collator.h"
#include "TavrinMac/Engines/EngineCatalog.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/EngineError.h"

#include <algorithm>
#include <system_error>

namespace TavrinMac {

using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Locale::Locale;

namespace {

    constexpr const char* selectedLocaleKey = "selectedLocaleIdentifier";
    constexpr const char* manualOverrideKey = "manualEngineOverride";
    constexpr const char* installedIDsKey = "installedEngineIDs";
    constexpr const char* installedModelsKey = "installedEngineModels";

    // Waits for a running attempt and ignores how it ended.
    Task<void> waitQuietly(OneShot<bool> running)
    {
        try {
            co_await running;
        } catch (...) {
        }
    }

} // namespace

// --- Start-up -------------------------------------------------------------------------------------

std::shared_ptr<EngineManager> EngineManager::create(Dependencies dependencies)
{
    std::shared_ptr<EngineManager> manager(new EngineManager(std::move(dependencies)));
    manager->startUp();
    return manager;
}

EngineManager::EngineManager(Dependencies d)
    : m_loop(d.loop)
    , m_preferences(d.preferences)
    , m_systemInfo(d.systemInfo)
    , m_diskQueue(d.diskQueue)
    , m_factory(std::move(d.factory))
    , m_ventriqModels(std::move(d.ventriqModels))
    , m_systemSpeechAvailable(std::move(d.systemSpeechAvailable))
    , m_systemSpeechLocales(std::move(d.systemSpeechLocales))
    , m_currentLocale(std::move(d.currentLocale))
    , m_applicationSupport(
          d.applicationSupport.empty() ? Platform::Foundation::Paths::dataHome() : d.applicationSupport)
    , m_vadLoading(
          d.loop, [this] { return ensureSpace(5); }, std::move(d.loadVADModel))
{
    m_vadLoading.setOnChange([this](VADModelLoading<VADModel>::Field field) {
        switch (field) {
        case VADModelLoading<VADModel>::Field::vad:
            notify(Property::vad);
            return;
        case VADModelLoading<VADModel>::Field::vadLoadFailed:
            notify(Property::vadLoadFailed);
            return;
        case VADModelLoading<VADModel>::Field::vadRetryCount:
            notify(Property::vadRetryCount);
            return;
        }
    });
}

EngineManager::~EngineManager() = default;

void EngineManager::startUp()
{
    const bool systemSpeech = systemSpeechAvailable();
    if (systemSpeech && m_factory)
        m_appleEngine = m_factory->makeAppleSpeechAnalyzerEngine();

    std::optional<std::string> storedLocale = m_preferences.string(selectedLocaleKey);
    m_selectedLocaleIdentifier = storedLocale ? *storedLocale : currentLocale().identifier();

    // Only stored here: the repair at the end measures the language against the final installed set.
    if (std::optional<std::string> stored = m_preferences.string(manualOverrideKey)) {
        std::optional<EngineID> id = engineIDFromRawValue(*stored);
        if (id == EngineID::appleSpeechAnalyzer && !systemSpeech)
            m_preferences.remove(manualOverrideKey);
        else
            m_manualEngineOverride = id;
    }

    if (std::optional<Platform::Foundation::PreferenceList> list = m_preferences.list(installedIDsKey)) {
        const bool allTexts
            = std::all_of(list->begin(), list->end(), [](const auto& element) { return element.asString(); });
        if (allTexts) {
            std::set<EngineID> engines { EngineID::appleSpeechAnalyzer };
            for (const auto& element : *list) {
                if (std::optional<EngineID> id = engineIDFromRawValue(*element.asString()))
                    engines.insert(*id);
            }
            m_installedEngines = std::move(engines);
        }
    }
    if (!systemSpeech)
        m_installedEngines.erase(EngineID::appleSpeechAnalyzer);

    if (std::optional<Platform::Foundation::PreferenceMap> map = m_preferences.map(installedModelsKey)) {
        const bool allTexts
            = std::all_of(map->begin(), map->end(), [](const auto& entry) { return entry.second.asString(); });
        if (allTexts) {
            for (const auto& [key, value] : *map) {
                if (std::optional<EngineID> id = engineIDFromRawValue(key))
                    m_installedEngineModels[*id] = *value.asString();
            }
        }
    }

    bool removedStale = false;
    for (EngineID id : allEngineIDs) {
        if (m_installedEngines.contains(id) && needsModelUpdate(id)) {
            m_installedEngines.erase(id);
            removedStale = true;
        }
    }
    if (removedStale)
        persistInstalledEngines();

    repairSelectedLocale();
}

bool EngineManager::systemSpeechAvailable() const
{
    return m_systemSpeechAvailable ? m_systemSpeechAvailable() : Platform::Speech::SystemSpeech::isAvailable();
}

Locale EngineManager::currentLocale() const { return m_currentLocale ? m_currentLocale() : Locale::current(); }

void EngineManager::notify(Property property)
{
    if (m_onChange)
        m_onChange(property);
}

// --- Catalogue and selection ---------------------------------------------------------------------

const std::vector<EngineInfo>& EngineManager::catalog() { return EngineCatalog::rows(); }

std::optional<EngineInfo> EngineManager::engineInfo(EngineID id) { return EngineCatalog::engineInfo(id); }

std::optional<std::string> EngineManager::currentModelName(EngineID id) { return EngineCatalog::currentModelName(id); }

std::optional<std::string> EngineManager::languageCode(const std::string& localeIdentifier)
{
    return EngineCatalog::languageCode(localeIdentifier);
}

bool EngineManager::meetsWhisperMemoryRule() const
{
    return EngineCatalog::meetsWhisperMemoryRule(m_systemInfo.physicalMemoryBytes());
}

std::vector<EngineInfo> EngineManager::catalogEntries(const std::string& localeIdentifier) const
{
    const bool systemSpeech = systemSpeechAvailable();
    return EngineCatalog::entries(localeIdentifier, systemSpeech, meetsWhisperMemoryRule());
}

EngineID EngineManager::recommendedEngine(const std::string& localeIdentifier) const
{
    return EngineCatalog::recommendedEngine(
        localeIdentifier, m_installedEngines, meetsWhisperMemoryRule(), [this] { return systemSpeechAvailable(); });
}

EngineID EngineManager::activeEngineID() const
{
    if (m_manualEngineOverride && m_installedEngines.contains(*m_manualEngineOverride))
        return *m_manualEngineOverride;
    return recommendedEngine(m_selectedLocaleIdentifier);
}

std::shared_ptr<SpeechEngine> EngineManager::activeEngine() const
{
    std::shared_ptr<SpeechEngine> engine;
    switch (activeEngineID()) {
    case EngineID::appleSpeechAnalyzer:
        engine = m_appleEngine;
        break;
    case EngineID::ventriq:
        engine = m_ventriqEngine;
        break;
    case EngineID::parakeetTDT:
        engine = m_parakeetEngine;
        break;
    }
    if (!engine)
        engine = m_appleEngine;
    if (!engine)
        engine = m_parakeetEngine;
    if (!engine)
        throw EngineError::modelNotLoaded();
    return engine;
}

std::vector<Locale> EngineManager::supportedLocales(EngineID id) const
{
    std::vector<std::string> identifiers;
    switch (id) {
    case EngineID::appleSpeechAnalyzer:
        identifiers.assign(m_appleSpeechLocaleIDs.begin(), m_appleSpeechLocaleIDs.end());
        break;
    case EngineID::ventriq:
        identifiers.assign(
            VentriqEngine::supportedLanguageCodes().begin(), VentriqEngine::supportedLanguageCodes().end());
        break;
    case EngineID::parakeetTDT:
        identifiers.assign(
            ParakeetTDTEngine::supportedLanguageCodes().begin(), ParakeetTDTEngine::supportedLanguageCodes().end());
        break;
    }
    struct Named {
        Locale locale;
        std::string name;
    };
    std::vector<Named> named;
    named.reserve(identifiers.size());
    for (const std::string& identifier : identifiers) {
        Locale locale(identifier);
        std::string name = locale.displayName(locale);
        named.push_back({ locale, name.empty() ? locale.identifier() : name });
    }
    // By their names in their own languages, as the user's locale sorts text.
    const Platform::Text::Collator order(currentLocale().identifier());
    std::stable_sort(
        named.begin(), named.end(), [&order](const Named& a, const Named& b) { return order(a.name, b.name); });
    std::vector<Locale> locales;
    locales.reserve(named.size());
    for (Named& entry : named)
        locales.push_back(std::move(entry.locale));
    return locales;
}

std::string EngineManager::selectedLocale() const
{
    std::vector<Locale> locales = supportedLocales(activeEngineID());
    for (const Locale& locale : locales) {
        if (locale.identifier() == m_selectedLocaleIdentifier)
            return m_selectedLocaleIdentifier;
    }
    if (std::optional<std::string> code = languageCode(m_selectedLocaleIdentifier)) {
        for (const Locale& locale : locales) {
            if (locale.languageCode() == *code)
                return locale.identifier();
        }
    }
    return m_selectedLocaleIdentifier;
}

void EngineManager::selectLocale(const Locale& locale)
{
    std::optional<std::string> chosen = languageCode(locale.identifier());
    std::optional<std::string> selected = languageCode(m_selectedLocaleIdentifier);
    // Choosing "de" from a language-only list keeps a selected "de_AT".
    if (!locale.regionCode() && chosen && selected && *chosen == *selected)
        return;
    setSelectedLocaleIdentifier(locale.identifier());
}

void EngineManager::repairSelectedLocale()
{
    std::vector<Locale> locales = supportedLocales(activeEngineID());
    if (locales.empty())
        return;
    auto firstWithCode = [&locales](const std::string& code) -> const Locale* {
        for (const Locale& locale : locales) {
            if (locale.languageCode() == code)
                return &locale;
        }
        return nullptr;
    };
    if (std::optional<std::string> code = languageCode(m_selectedLocaleIdentifier); code && firstWithCode(*code))
        return;
    if (std::optional<std::string> code = languageCode(currentLocale().identifier())) {
        if (const Locale* match = firstWithCode(*code)) {
            setSelectedLocaleIdentifier(match->identifier());
            return;
        }
    }
    setSelectedLocaleIdentifier(locales.front().identifier());
}

Task<void> EngineManager::refreshAppleSpeechLocales()
{
    std::shared_ptr<EngineManager> self = shared_from_this();
    std::set<std::string> identifiers;
    if (systemSpeechAvailable() && m_systemSpeechLocales) {
        Task<std::vector<std::string>> reading = m_systemSpeechLocales();
        std::vector<std::string> listed = co_await reading;
        identifiers.insert(listed.begin(), listed.end());
    }
    setAppleSpeechLocaleIDs(std::move(identifiers));
    repairSelectedLocale();
}

void EngineManager::setSelectedLocaleIdentifier(std::string identifier)
{
    if (identifier == m_selectedLocaleIdentifier)
        return;
    m_selectedLocaleIdentifier = std::move(identifier);
    m_preferences.setString(selectedLocaleKey, m_selectedLocaleIdentifier);
    notify(Property::selectedLocaleIdentifier);
}

void EngineManager::setManualEngineOverride(std::optional<EngineID> id) { assignManualEngineOverride(id, true); }

void EngineManager::setManualEngineOverrideQuietly(std::optional<EngineID> id)
{
    assignManualEngineOverride(id, false);
}

void EngineManager::assignManualEngineOverride(std::optional<EngineID> id, bool notifyObservers)
{
    const bool changed = id != m_manualEngineOverride;
    m_manualEngineOverride = id;
    if (id)
        m_preferences.setString(manualOverrideKey, std::string(rawValue(*id)));
    else
        m_preferences.remove(manualOverrideKey);
    if (changed && notifyObservers)
        notify(Property::manualEngineOverride);
    repairSelectedLocale();
}

void EngineManager::setAppleSpeechLocaleIDs(std::set<std::string> identifiers)
{
    if (identifiers == m_appleSpeechLocaleIDs)
        return;
    m_appleSpeechLocaleIDs = std::move(identifiers);
    notify(Property::appleSpeechLocaleIDs);
}

// --- Installed models and downloads ---------------------------------------------------------------

void EngineManager::setInstalledEngines(std::set<EngineID> engines)
{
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
    if (m_manualEngineOverride == id)
        setManualEngineOverride(std::nullopt);
}

bool EngineManager::needsModelUpdate(EngineID id) const
{
    if (id == EngineID::appleSpeechAnalyzer)
        return false;
    auto entry = m_installedEngineModels.find(id);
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
    while (!folder.empty() && !std::filesystem::exists(folder, error) && folder.has_parent_path()
        && folder != folder.parent_path())
        folder = folder.parent_path();
    return m_systemInfo.availableDiskBytes(folder);
}

Task<void> EngineManager::ensureSpace(std::int64_t megabytes)
{
    std::shared_ptr<EngineManager> self = shared_from_this();
    const std::int64_t bytes = megabytes * 1'000'000;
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

std::shared_ptr<JoinedAttempt>& EngineManager::attempt(
    std::map<EngineID, std::shared_ptr<JoinedAttempt>>& attempts, EngineID id)
{
    std::shared_ptr<JoinedAttempt>& entry = attempts[id];
    if (!entry)
        entry = std::make_shared<JoinedAttempt>();
    return entry;
}

std::function<void(const std::string&, double)> EngineManager::makeProgressHandler(EngineID id)
{
    std::weak_ptr<EngineManager> weak = weak_from_this();
    Platform::Async::MainLoop* loop = &m_loop;
    return [weak, loop, id](const std::string& stage, double fraction) {
        loop->post([weak, id, stage, fraction] {
            if (std::shared_ptr<EngineManager> manager = weak.lock())
                manager->updateDownloadProgress(id, stage, fraction);
        });
    };
}

void EngineManager::updateDownloadProgress(EngineID id, const std::string& stage, double fraction)
{
    auto entry = m_downloadingEngines.find(id);
    if (entry == m_downloadingEngines.end())
        return;
    std::map<EngineID, DownloadProgress> downloads = m_downloadingEngines;
    downloads[id] = DownloadProgress { entry->second.engineID, fraction, entry->second.totalBytes, stage == "load" };
    setDownloadingEngines(std::move(downloads));
}

Task<void> EngineManager::download(EngineID id)
{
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
    if (id == EngineID::ventriq && !meetsWhisperMemoryRule())
        throw EngineDownloadError::unsupportedDevice();
    if (std::optional<EngineInfo> info = engineInfo(id); info && info->installSpaceMB()) {
        Task<void> check = ensureSpace(*info->installSpaceMB());
        co_await check;
    }

    std::map<EngineID, DownloadProgress> downloads = m_downloadingEngines;
    downloads[id] = DownloadProgress { id, 0.0, 0, false };
    setDownloadingEngines(std::move(downloads));

    std::exception_ptr failure;
    try {
        if (id == EngineID::ventriq) {
            std::shared_ptr<VentriqEngine> engine = m_factory->makeVentriqEngine();
            Task<void> work = engine->downloadAndLoad(makeProgressHandler(id));
            co_await work;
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
    std::map<EngineID, DownloadProgress> remaining = m_downloadingEngines;
    remaining.erase(id);
    if (failure) {
        setDownloadingEngines(std::move(remaining));
        throw EngineDownloadError::classifying(failure);
    }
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
        if (!m_installedEngines.contains(id)
            || (id == EngineID::ventriq ? m_ventriqEngine != nullptr : m_parakeetEngine != nullptr))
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
            Task<void> work = engine->load([](const std::string&, double) {});
            co_await work;
            setParakeetEngine(std::move(engine));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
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
        if (m_ventriqEngine)
            m_ventriqEngine->releasePipeline();
        setVentriqEngine(nullptr);
        if (m_ventriqModels) {
            auto removal = [store = m_ventriqModels, variant = VentriqEngine::modelVariant()] {
                try {
                    store->deleteModel(variant);
                } catch (...) {
                    // Leftover files only cost space; the engine counts as uninstalled either way.
                }
            };
            m_diskQueue.submit(std::move(removal), Platform::Async::WorkPriority::utility);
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

// --- Voice-activity model ------------------------------------------------------------------------

Task<void> EngineManager::loadVADIfNeeded()
{
    std::shared_ptr<EngineManager> self = shared_from_this();
    Task<void> loading = m_vadLoading.loadVADIfNeeded();
    co_await loading;
}

} // namespace TavrinMac
