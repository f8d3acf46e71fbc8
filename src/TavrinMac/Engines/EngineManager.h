// EngineManager.h - the engine layer's one object: catalogue, choice of engine, installed models,
// downloads, the system engine's languages, the dictation language and the voice-activity model.
//
// Created once with create() and kept for the life of the process; confined to the main thread.
// Observable: setOnChange() hears about every write that changes a property (writes of
// downloadingEngines, vad and the two model engines always count as changes). It alone creates
// engine instances, through its EngineFactory. Its asynchronous operations keep the manager alive
// until they return.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/Foundation/Preferences.h"
#include "Platform/Foundation/SystemInfo.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/DownloadProgress.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/EngineID.h"
#include "TavrinMac/Engines/EngineInfo.h"
#include "TavrinMac/Engines/JoinedAttempt.h"
#include "TavrinMac/Engines/VADModelLoading.h"
#include "TavrinMac/Engines/VentriqModelStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SpeechVAD {
class SileroVADModel;
}

namespace TavrinMac {

class EngineManager : public std::enable_shared_from_this<EngineManager> {
public:
    using VADModel = SpeechVAD::SileroVADModel;
    // Loads the voice-activity model (CoreML variant, default repository, no progress).
    using VADModelLoader = std::function<Platform::Async::Task<std::shared_ptr<VADModel>>()>;

    enum class Property {
        installedEngines,
        installedEngineModels,
        downloadingEngines,
        vad,
        appleSpeechLocaleIDs,
        vadLoadFailed,
        vadRetryCount,
        selectedLocaleIdentifier,
        manualEngineOverride,
        ventriqEngine,
        parakeetEngine,
    };

    struct Dependencies {
        Platform::Async::MainLoop& loop;
        Platform::Foundation::Preferences& preferences;
        const Platform::Foundation::SystemInfo& systemInfo;
        // Disk queries and file removal run here, off the main thread.
        Platform::Async::WorkQueue& diskQueue;
        std::shared_ptr<EngineFactory> factory;
        std::shared_ptr<VentriqModelStore> ventriqModels;
        VADModelLoader loadVADModel;
        // Whether the system speech engine exists here (default: SystemSpeech::isAvailable).
        std::function<bool()> systemSpeechAvailable = {};
        // The system engine's locale identifiers (default: none).
        std::function<Platform::Async::Task<std::vector<std::string>>()> systemSpeechLocales = {};
        // The user's locale (default: Locale::current).
        std::function<Platform::Locale::Locale()> currentLocale = {};
        // The folder whose volume downloads fill (default: the XDG data folder).
        std::filesystem::path applicationSupport = {};
    };

    // Runs the start-up sequence: reads the preferences, drops stale models, repairs the language.
    static std::shared_ptr<EngineManager> create(Dependencies dependencies);
    ~EngineManager();

    // Called after each observable change, with the property. Kept until replaced.
    void setOnChange(std::function<void(Property)> callback) { m_onChange = std::move(callback); }

    // --- Catalogue and selection ---------------------------------------------------------------
    // The catalogue and the automatic choice are EngineCatalog's; these apply them to this machine.

    // The three rows: system engine, Whisper, Parakeet. Built once; any thread.
    static const std::vector<EngineInfo>& catalog();
    static std::optional<EngineInfo> engineInfo(EngineID id);
    // The model this build installs for an engine (none for the system engine).
    static std::optional<std::string> currentModelName(EngineID id);
    // The language code of a locale identifier ("en" for "en_US"), or nothing.
    static std::optional<std::string> languageCode(const std::string& localeIdentifier);

    // Whether the machine has more than 5,000,000,000 bytes of memory (read at each call).
    bool meetsWhisperMemoryRule() const;
    // The rows for the model catalogue: the system row (when available), then the downloadable
    // rows recommended for the locale, then the rest.
    std::vector<EngineInfo> catalogEntries(const std::string& localeIdentifier) const;
    EngineID recommendedEngine(const std::string& localeIdentifier) const;
    EngineID activeEngineID() const;
    // The engine for the next dictation: the active one's instance, else the system engine, else
    // Parakeet. Throws EngineError modelNotLoaded when none exists.
    std::shared_ptr<SpeechEngine> activeEngine() const;
    // The engine's languages as locales, sorted by their own names.
    std::vector<Platform::Locale::Locale> supportedLocales(EngineID id) const;
    // The identifier of the active engine's list that stands for the selection.
    std::string selectedLocale() const;
    void selectLocale(const Platform::Locale::Locale& locale);
    void repairSelectedLocale();
    // Reads the system engine's languages (none when it is unavailable), then repairs.
    Platform::Async::Task<void> refreshAppleSpeechLocales();

    const std::string& selectedLocaleIdentifier() const { return m_selectedLocaleIdentifier; }
    // Stores the identifier; a different one notifies and is written to the preferences.
    void setSelectedLocaleIdentifier(std::string identifier);
    const std::optional<EngineID>& manualEngineOverride() const { return m_manualEngineOverride; }
    // Stores the choice (notifying when it differs), writes or removes the preference and repairs
    // the language, also when unchanged.
    void setManualEngineOverride(std::optional<EngineID> id);
    // The same without notifying observers.
    void setManualEngineOverrideQuietly(std::optional<EngineID> id);

    const std::set<std::string>& appleSpeechLocaleIDs() const { return m_appleSpeechLocaleIDs; }
    const std::shared_ptr<SpeechEngine>& appleEngine() const { return m_appleEngine; }

    // --- Installed models and downloads ---------------------------------------------------------

    const std::set<EngineID>& installedEngines() const { return m_installedEngines; }
    const std::map<EngineID, std::string>& installedEngineModels() const { return m_installedEngineModels; }
    const std::map<EngineID, DownloadProgress>& downloadingEngines() const { return m_downloadingEngines; }
    const std::shared_ptr<VentriqEngine>& ventriqEngine() const { return m_ventriqEngine; }
    const std::shared_ptr<ParakeetTDTEngine>& parakeetEngine() const { return m_parakeetEngine; }

    void markInstalled(EngineID id);
    void markUninstalled(EngineID id);
    bool needsModelUpdate(EngineID id) const;
    void persistInstalledEngines();
    // Bytes available on the volume of the application-support folder, or nothing. Blocks on the
    // file system: any thread but the main one.
    std::optional<std::int64_t> availableCapacity() const;
    // Fails with EngineDownloadError insufficientSpace when megabytes x 1.2 + 200 MB do not fit.
    Platform::Async::Task<void> ensureSpace(std::int64_t megabytes);
    // Downloads and loads the engine's model, publishing progress in downloadingEngines. Throws
    // EngineDownloadError. Overlapping downloads of one engine share one attempt.
    Platform::Async::Task<void> download(EngineID id);
    void updateDownloadProgress(EngineID id, const std::string& stage, double fraction);
    // Creates and loads an installed model engine from its files; on failure marks it uninstalled
    // and throws EngineDownloadError. Overlapping loads of one engine share one attempt.
    Platform::Async::Task<void> loadEngineIfInstalled(EngineID id);
    void deleteModel(EngineID id);

    // --- Voice-activity model -------------------------------------------------------------------

    const std::shared_ptr<VADModel>& vad() const { return m_vadLoading.vad(); }
    bool vadLoadFailed() const { return m_vadLoading.vadLoadFailed(); }
    int vadRetryCount() const { return m_vadLoading.vadRetryCount(); }
    Platform::Async::Task<void> loadVADIfNeeded();

private:
    explicit EngineManager(Dependencies dependencies);
    void startUp();

    bool systemSpeechAvailable() const;
    Platform::Locale::Locale currentLocale() const;
    void notify(Property property);
    void setInstalledEngines(std::set<EngineID> engines);
    void setInstalledEngineModels(std::map<EngineID, std::string> models);
    void setDownloadingEngines(std::map<EngineID, DownloadProgress> downloads);
    void setAppleSpeechLocaleIDs(std::set<std::string> identifiers);
    void setVentriqEngine(std::shared_ptr<VentriqEngine> engine);
    void setParakeetEngine(std::shared_ptr<ParakeetTDTEngine> engine);
    void assignManualEngineOverride(std::optional<EngineID> id, bool notifyObservers);
    std::shared_ptr<JoinedAttempt>& attempt(std::map<EngineID, std::shared_ptr<JoinedAttempt>>& attempts, EngineID id);
    std::function<void(const std::string&, double)> makeProgressHandler(EngineID id);
    Platform::Async::Task<void> performDownload(EngineID id);
    Platform::Async::Task<void> performLoad(EngineID id);

    Platform::Async::MainLoop& m_loop;
    Platform::Foundation::Preferences& m_preferences;
    const Platform::Foundation::SystemInfo& m_systemInfo;
    Platform::Async::WorkQueue& m_diskQueue;
    std::shared_ptr<EngineFactory> m_factory;
    std::shared_ptr<VentriqModelStore> m_ventriqModels;
    std::function<bool()> m_systemSpeechAvailable;
    std::function<Platform::Async::Task<std::vector<std::string>>()> m_systemSpeechLocales;
    std::function<Platform::Locale::Locale()> m_currentLocale;
    std::filesystem::path m_applicationSupport;
    std::function<void(Property)> m_onChange;

    std::set<EngineID> m_installedEngines { EngineID::appleSpeechAnalyzer };
    std::map<EngineID, std::string> m_installedEngineModels;
    std::map<EngineID, DownloadProgress> m_downloadingEngines;
    std::set<std::string> m_appleSpeechLocaleIDs;
    std::string m_selectedLocaleIdentifier;
    std::optional<EngineID> m_manualEngineOverride;
    std::shared_ptr<SpeechEngine> m_appleEngine;
    std::shared_ptr<VentriqEngine> m_ventriqEngine;
    std::shared_ptr<ParakeetTDTEngine> m_parakeetEngine;
    VADModelLoading<VADModel> m_vadLoading;

    std::map<EngineID, std::shared_ptr<JoinedAttempt>> m_downloadAttempts;
    std::map<EngineID, std::shared_ptr<JoinedAttempt>> m_loadAttempts;
};

} // namespace TavrinMac
