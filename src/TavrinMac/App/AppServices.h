// AppServices.h - the real platform backends behind the application's objects (preferences file,
// PulseAudio, the desktop session's input, hot keys and workspace, the clipboard, tones, screens,
// the system recogniser, model downloads, worker threads) and the makers that build the
// application's objects over them.
//
// Made on the main thread after the QApplication and the main loop, destroyed before them. Owns every
// backend; the application's objects (made by makers()) hold references into it, so they must be
// released before it. shutDown() is the one orderly end of the process: it cancels a running
// dictation, stops the hotkey, waits for the audio threads, joins the worker threads and writes the
// preferences, before anything is destroyed.
#pragma once

#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Shell/DesktopEntryNames.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"
#include "TavrinMac/Shell/TavrinMacApp.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Async {
class MainLoop;
class ThreadLoop;
class WorkerPool;
class WorkQueue;
} // namespace Platform::Async
namespace Platform::Audio {
class PulseAudioCaptureBackend;
}
namespace Platform::Desktop {
class Accessibility;
class DesktopSession;
class HotKeys;
class InputObserver;
class KeyInjector;
class KeyboardLayout;
class LoginItem;
class Pasteboard;
class ProcessLauncher;
struct RunningApplication;
class SleepWatcher;
class Workspace;
} // namespace Platform::Desktop
namespace Platform::Preferences {
class FilePreferences;
}
namespace Platform::Speech {
class SpeechService;
}

namespace TavrinMac {

class AccessibilitySettings;
class Appearance;
class AutoPasteService;
class DesignEnvironment;
class GrainTiles;
class InputAccessSettings;
class SoundSettings;
class KeyFeedback;
class SavePanel;
class ScreenInfo;
class TonePlayer;
class VentriqModelDownloader;
class WindowPalette;
class WorkspaceNotificationCenter;

class AppServices {
public:
    struct Locations {
        // <prefix>/share/tavrin: the bundled sounds and models.
        std::filesystem::path resources;
        // The preferences file (default: the user's configuration folder).
        std::filesystem::path preferencesFile;
        // The dictation store (default: the user's data folder).
        std::filesystem::path storeFile;

        // Where the running executable's installation keeps them, and the user's folders.
        static Locations installed();
    };

    // Bound on waiting for the audio threads at the end.
    static constexpr auto audioThreadsWait = std::chrono::seconds(3);

    // Reads the preferences (a damaged file is set aside and defaults are used) and makes the backends.
    // Main thread, with the QApplication in place.
    AppServices(Platform::Async::MainLoop& loop, Locations locations);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The application's objects over these backends; the floating bar's panels come from `panels`.
    TavrinMacApp::Makers makers(FloatingBarWindow::PanelFactory panels);
    TavrinMacApp::Environment appEnvironment();

    // Cancels a dictation, stops the hotkey, waits for the audio threads (at most audioThreadsWait),
    // joins the worker threads and writes the preferences. Call once, after the event loop has ended
    // and before `app` and these services are destroyed; `app` may be null.
    void shutDown(TavrinMacApp* app);

    Platform::Preferences::FilePreferences& preferences() { return *m_preferences; }
    Platform::Audio::PulseAudioCaptureBackend& captureBackend() { return *m_capture; }
    Platform::Desktop::Pasteboard& pasteboard() { return *m_pasteboard; }
    ScreenInfo& screens() { return *m_screens; }
    const AccessibilitySettings& accessibility() const { return *m_accessibility; }
    // Light or dark, motion and contrast, and the grain tiles the widgets draw with.
    DesignEnvironment& design() { return *m_design; }
    SavePanel& savePanel() { return *m_savePanel; }
    // The autostart entry behind the "Launch at login" switch.
    Platform::Desktop::LoginItem& loginItem() { return *m_loginItem; }
    // Names printing keys for the hotkey recorder; null when no layout could be read.
    const Platform::Desktop::KeyboardLayout* keyboardLayout() const { return m_keyboardLayout.get(); }
    bool isInputAccessGranted() const;
    // Opens where input access is granted (the desktop's keyboard settings, else our help page); a
    // failure is logged.
    void openInputAccessSettings();
    // Opens the input-access help page alone; a failure is logged.
    void openInputAccessHelp();
    // Opens the desktop's sound settings (else the volume control); a failure is logged.
    void openSoundSettings();
    // The name an application's desktop entry gives it; none until the entries were read (at start-up,
    // off the main thread) or when none fits. Main thread.
    std::optional<std::string> applicationName(const Platform::Desktop::RunningApplication& application) const;
    // Disk work off the main thread (rescue audio files); gone after shutDown().
    Platform::Async::WorkQueue& diskQueue();
    const Locations& locations() const { return m_locations; }

private:
    EngineManager::VADModelLoader vadLoader();

    Platform::Async::MainLoop& m_loop;
    Locations m_locations;
    std::unique_ptr<Platform::Preferences::FilePreferences> m_preferences;
    std::unique_ptr<Platform::Async::WorkerPool> m_workers;
    std::unique_ptr<Platform::Async::WorkerPool> m_recognition;
    std::unique_ptr<Platform::Async::ThreadLoop> m_background;
    std::unique_ptr<Platform::Audio::PulseAudioCaptureBackend> m_capture;
    std::unique_ptr<Platform::Desktop::DesktopSession> m_session;
    std::unique_ptr<Platform::Desktop::InputObserver> m_inputObserver;
    std::unique_ptr<Platform::Desktop::KeyInjector> m_keyInjector;
    std::unique_ptr<Platform::Desktop::HotKeys> m_hotKeys;
    std::unique_ptr<Platform::Desktop::Workspace> m_workspace;
    std::unique_ptr<Platform::Desktop::SleepWatcher> m_sleepWatcher;
    std::unique_ptr<Platform::Desktop::Accessibility> m_axAccessibility;
    std::unique_ptr<Platform::Desktop::Pasteboard> m_pasteboard;
    std::unique_ptr<WorkspaceNotificationCenter> m_notifications;
    std::unique_ptr<Platform::Desktop::ProcessLauncher> m_launcher;
    std::unique_ptr<InputAccessSettings> m_inputAccess;
    std::unique_ptr<SoundSettings> m_soundSettings;
    std::unique_ptr<Platform::Desktop::LoginItem> m_loginItem;
    std::unique_ptr<Platform::Desktop::KeyboardLayout> m_keyboardLayout;
    std::shared_ptr<AutoPasteService> m_autoPaste;
    std::unique_ptr<KeyFeedback> m_keyFeedback;
    std::unique_ptr<TonePlayer> m_tones;
    std::unique_ptr<ScreenInfo> m_screens;
    std::unique_ptr<AccessibilitySettings> m_accessibility;
    std::unique_ptr<Appearance> m_appearance;
    std::shared_ptr<GrainTiles> m_grainTiles;
    std::unique_ptr<DesignEnvironment> m_design;
    std::unique_ptr<WindowPalette> m_windowPalette;
    std::unique_ptr<SavePanel> m_savePanel;
    std::shared_ptr<std::optional<DesktopEntryNames>> m_desktopEntryNames
        = std::make_shared<std::optional<DesktopEntryNames>>();
    std::shared_ptr<Platform::Speech::SpeechService> m_speech;
    std::shared_ptr<VentriqModelDownloader> m_ventriqModels;
    // TAVRIN_HUB_ENDPOINT as read at start-up: the hub every model download asks; nothing means the public one.
    std::optional<std::string> m_hubEndpoint;
    bool m_isShutDown = false;
};

} // namespace TavrinMac
