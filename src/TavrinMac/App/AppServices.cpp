// AppServices.cpp - the backends, the makers over them, and the orderly end.
#include "TavrinMac/App/AppServices.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/ThreadLoop.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Audio/AudioOperation.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Desktop/Workspace/Accessibility.h"
#include "Platform/Desktop/Session/AutostartLoginItem.h"
#include "Platform/Desktop/Session/DesktopSession.h"
#include "Platform/Desktop/HotKeys/HotKeys.h"
#include "Platform/Desktop/Input/InputObserver.h"
#include "Platform/Desktop/Paste/KeyInjector.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Platform/Desktop/Input/SecureInput.h"
#include "Platform/Desktop/Session/SleepWatcher.h"
#include "Platform/Desktop/Session/SpawnProcessLauncher.h"
#include "Platform/Desktop/Workspace/Workspace.h"
#include "Platform/DesktopQt/QtPasteboard.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/SystemInfo.h"
#include "Platform/Http/Url.h"
#include "Platform/Preferences/FilePreferences.h"
#include "Platform/Speech/SpeechService.h"
#include "Platform/Speech/SystemSpeech.h"
#include "TavrinMac/App/Log.h"
#include "TavrinMac/App/SileroModelSeed.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"
#include "TavrinMac/Desktop/SoundSettings.h"
#include "TavrinMac/Desktop/WorkspaceNotificationCenter.h"
#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/SystemSpeechLocales.h"
#include "TavrinMac/Feedback/KeyFeedback.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/ModelDownloads/VentriqModelDownloader.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/Shell/UpdaterService.h"
#include "TavrinMac/Shell/DesktopEntryNames.h"
#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/WindowPalette.h"
#include "TavrinMac/ShellQt/PortalAccessibilitySettings.h"
#include "TavrinMac/ShellQt/PortalAppearance.h"
// Before the save panel, whose inline accessor needs the complete dialog type.
#include <QFileDialog>
#include "TavrinMac/ShellQt/QtSavePanel.h"
#include "TavrinMac/ShellQt/QtScreenInfo.h"
#include "TavrinMac/ShellSound/CanberraTonePlayer.h"
#include "TavrinMac/Text/ParagraphPreference.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace TavrinMac {

namespace {

    std::string environmentValue(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? value : "";
    }

    // A hub that stands in for the public one for every model download (a mirror, or a loopback hub in
    // tests). The hub clients refuse anything but https or http to a loopback address, so such a value
    // fails each download; the warning says why at start-up.
    std::optional<std::string> hubEndpoint()
    {
        std::string value = environmentValue("TAVRIN_HUB_ENDPOINT");
        if (value.find_first_not_of(" \t") == std::string::npos)
            return std::nullopt;
        auto url = Platform::Http::Url::parse(value);
        if (!url || !url->isAllowed())
            AppLog::services().warning(
                "TAVRIN_HUB_ENDPOINT is neither https nor http to a loopback address; model downloads will fail");
        else
            AppLog::services().info("Model downloads use the hub named by TAVRIN_HUB_ENDPOINT");
        return value;
    }

    // What the autostart entry starts: this executable, or "tavrin" from the path when it cannot be told.
    std::filesystem::path runningExecutable()
    {
        std::error_code error;
        std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path("tavrin") : executable;
    }

} // namespace

AppServices::Locations AppServices::Locations::installed()
{
    Locations locations;
    // <prefix>/bin/tavrin -> <prefix>/share/tavrin, where the feedback tones are looked for as well.
    locations.resources = KeyFeedback::installedLocations().bundledSounds.parent_path();
    locations.preferencesFile = Platform::Preferences::FilePreferences::defaultFile();
    locations.storeFile = TranscriptStore::defaultLocation();
    return locations;
}

AppServices::AppServices(Platform::Async::MainLoop& loop, Locations locations)
    : m_loop(loop)
    , m_locations(std::move(locations))
{
    m_preferences = std::make_unique<Platform::Preferences::FilePreferences>(m_locations.preferencesFile);
    if (const auto& aside = m_preferences->brokenFileKeptAside())
        AppLog::services().warning("The preferences file was damaged; it was set aside as " + aside->string());
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    m_workers = std::make_unique<Platform::Async::WorkerPool>(std::min(4u, cores), "org.tavrin.work");
    m_recognition = std::make_unique<Platform::Async::WorkerPool>(1, "org.tavrin.recognition");
    m_background = std::make_unique<Platform::Async::ThreadLoop>();
    m_background->start("org.tavrin.feeding");
    m_capture = std::make_unique<Platform::Audio::PulseAudioCaptureBackend>();

    m_session = std::make_unique<Platform::Desktop::DesktopSession>();
    m_inputObserver = m_session->makeInputObserver(m_loop);
    m_keyInjector = m_session->makeKeyInjector();
    m_hotKeys = m_session->makeHotKeys(m_loop);
    m_workspace = m_session->makeWorkspace(m_loop);
    m_sleepWatcher = m_session->makeSleepWatcher(m_loop);
    m_axAccessibility = m_session->makeAccessibility();
    TAVRIN_INVARIANT(m_hotKeys && m_workspace && m_axAccessibility, "AppServices: the desktop session made no backend");
    m_pasteboard = std::make_unique<Platform::DesktopQt::QtPasteboard>();
    m_notifications = std::make_unique<WorkspaceNotificationCenter>(*m_workspace, m_sleepWatcher.get());
    m_launcher = std::make_unique<Platform::Desktop::SpawnProcessLauncher>();
    m_inputAccess = std::make_unique<InputAccessSettings>(*m_launcher, environmentValue("XDG_CURRENT_DESKTOP"),
        (m_locations.resources.parent_path() / "doc" / "tavrin" / "input-access.md").string());
    m_soundSettings = std::make_unique<SoundSettings>(*m_launcher, environmentValue("XDG_CURRENT_DESKTOP"));
    m_loginItem = std::make_unique<Platform::Desktop::AutostartLoginItem>(
        runningExecutable(), Platform::Foundation::Paths::configHome());
    m_keyboardLayout = Platform::Desktop::KeyboardLayout::current();
    Platform::Desktop::DesktopSession* session = m_session.get();
    m_autoPaste = AutoPasteService::create(
        AutoPasteService::Environment { m_loop, *m_workspace, *m_notifications, *m_axAccessibility, m_keyInjector.get(),
            *m_pasteboard, *m_inputAccess, [session] { return session->isInputAccessGranted(); },
            [session] {
                return session->kind() == Platform::Desktop::DesktopSession::Kind::x11
                    && Platform::Desktop::SecureInput::isActiveOnX11(session->environment().display);
            } });
    m_keyFeedback = std::make_unique<KeyFeedback>(KeyFeedback::Locations {
        m_locations.resources / "sounds", KeyFeedback::installedLocations().soundThemeFolders });
    m_tones = std::make_unique<CanberraTonePlayer>();
    m_screens = std::make_unique<QtScreenInfo>();
    m_accessibility = std::make_unique<PortalAccessibilitySettings>();
    m_appearance = std::make_unique<PortalAppearance>();
    m_grainTiles = GrainTiles::create(m_loop, *m_workers, *m_screens);
    m_design = std::make_unique<DesignEnvironment>(*m_appearance, *m_accessibility, m_grainTiles.get());
    m_windowPalette = std::make_unique<WindowPalette>(*m_design);
    m_savePanel = std::make_unique<QtSavePanel>();
    m_speech = Platform::Speech::SystemSpeech::makeService(m_loop);
    m_hubEndpoint = hubEndpoint();
    VentriqModelDownloader::Settings whisperSettings {};
    whisperSettings.endpoint = m_hubEndpoint;
    m_ventriqModels = std::make_shared<VentriqModelDownloader>(m_loop, *m_workers, std::move(whisperSettings));
    // The applications' own names, for the bar's "Pasted into": read off the main thread, handed over.
    std::weak_ptr<std::optional<DesktopEntryNames>> names = m_desktopEntryNames;
    m_workers->submit([&loop = m_loop, names] {
        auto scanned
            = std::make_shared<DesktopEntryNames>(DesktopEntryNames::scan(DesktopEntryNames::standardFolders()));
        loop.post([names, scanned] {
            if (auto slot = names.lock())
                *slot = std::move(*scanned);
        });
    });
}

bool AppServices::isInputAccessGranted() const { return m_session->isInputAccessGranted(); }

void AppServices::openInputAccessSettings()
{
    if (!m_inputAccess->open())
        AppLog::services().warning("Could not open the input access settings or help page");
}

void AppServices::openInputAccessHelp()
{
    if (!m_inputAccess->openHelpPage())
        AppLog::services().warning("Could not open the input access help page");
}

void AppServices::openSoundSettings()
{
    if (!m_soundSettings->open())
        AppLog::services().warning("Could not open the sound settings");
}

std::optional<std::string> AppServices::applicationName(const Platform::Desktop::RunningApplication& application) const
{
    if (!m_desktopEntryNames->has_value())
        return std::nullopt;
    return (*m_desktopEntryNames)->name(application);
}

AppServices::~AppServices()
{
    // Objects made by makers() must be gone by now; the order below undoes the constructor's.
    if (!m_isShutDown)
        shutDown(nullptr);
}

Platform::Async::WorkQueue& AppServices::diskQueue()
{
    TAVRIN_INVARIANT(m_workers != nullptr, "AppServices::diskQueue: asked after the shutdown");
    return *m_workers;
}

EngineManager::VADModelLoader AppServices::vadLoader()
{
    return SileroModelSeed::seededLoader(
        *m_workers, SileroModelSeed::bundledWeights(m_locations.resources), m_hubEndpoint);
}

TavrinMacApp::Makers AppServices::makers(FloatingBarWindow::PanelFactory panels)
{
    return {
        .hotkeyService =
            [this] {
                Platform::Desktop::DesktopSession* session = m_session.get();
                return GlobalHotkeyService::create(
                    GlobalHotkeyService::Environment { m_loop, *m_preferences, m_inputObserver.get(), *m_hotKeys,
                        *m_workspace, *m_notifications, [session] { return session->isInputAccessGranted(); } });
            },
        .floatingBar =
            [this, panels] {
                return FloatingBarWindow::create({ m_loop, *m_screens, *m_accessibility, panels });
            },
        .iconModel = [this] { return MenuBarIconModel::create(m_loop); },
        .updaterService = [] { return std::make_shared<UpdaterService>(); },
        .modelContainer = [this] { return std::make_shared<TranscriptStore>(m_locations.storeFile); },
        .engineManager =
            [this] {
                std::shared_ptr<Platform::Speech::SpeechService> speech = m_speech;
                Platform::Async::MainLoop* loop = &m_loop;
                Platform::Async::MainLoop* background = m_background.get();
                Platform::Foundation::Preferences* preferences = m_preferences.get();
                auto factory = std::make_shared<DefaultEngineFactory>(
                    m_loop, *m_recognition, m_ventriqModels,
                    [speech, loop, background, preferences]() -> std::shared_ptr<SpeechEngine> {
                        if (!speech)
                            return nullptr;
                        return std::make_shared<AppleSpeechAnalyzerEngine>(
                            *loop, speech, *background, paragraphBreaksPreference(*preferences));
                    },
                    m_hubEndpoint);
                EngineManager::Dependencies dependencies {
                    .loop = m_loop,
                    .preferences = *m_preferences,
                    .systemInfo = Platform::Foundation::LinuxSystemInfo::shared(),
                    .diskQueue = *m_workers,
                    .factory = factory,
                    .ventriqModels = m_ventriqModels,
                    .loadVADModel = vadLoader(),
                };
                if (speech)
                    dependencies.systemSpeechLocales = systemSpeechLocaleReader(speech);
                return EngineManager::create(std::move(dependencies));
            },
        .coordinator =
            [this](std::shared_ptr<EngineManager> manager) {
                return MacRecordingCoordinator::create({ m_loop, *m_background, *m_capture, *m_workers, *m_preferences,
                                                           *m_pasteboard, *m_autoPaste, *m_keyFeedback, *m_tones },
                    std::move(manager));
            },
    };
}

TavrinMacApp::Environment AppServices::appEnvironment() { return { *m_preferences, *m_autoPaste }; }

void AppServices::shutDown(TavrinMacApp* app)
{
    if (m_isShutDown)
        return;
    m_isShutDown = true;
    if (app) {
        if (app->coordinator())
            app->coordinator()->cancelRecording();
        if (app->hotkeyService())
            app->hotkeyService()->stop();
    }
    // The capture's stop runs on its own thread; let it finish before anything it reaches goes.
    const auto deadline = std::chrono::steady_clock::now() + audioThreadsWait;
    while (Platform::Audio::runningAudioOperations() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Platform::Audio::runningAudioOperations() > 0)
        AppLog::services().warning("An audio operation was still running at the end");
    // Join the worker threads: whatever they were doing ends before the objects they serve.
    m_workers.reset();
    m_recognition.reset();
    if (m_background) {
        m_background->quit();
        m_background.reset();
    }
    m_preferences->flush();
}

} // namespace TavrinMac
