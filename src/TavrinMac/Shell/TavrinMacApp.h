// TavrinMacApp.h - the application's long-lived objects, created in a fixed order, and the wiring that
// the first appearance of the tray icon installs: hotkey intents drive the session, and every session
// state reaches the tray icon, the floating bar and the hotkey.
//
// Created once by the program's entry and kept until it ends; main thread only. The hooks hold the
// objects strongly (as their owners expect); the application's destructor removes them again, so no
// reference cycle outlives it.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Async/TaskHandle.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"

#include <functional>
#include <memory>
#include <string_view>

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class AutoPasteService;
class EngineManager;
class FloatingBarWindow;
class MenuBarIconModel;
class TranscriptStore;
class UpdaterService;

class TavrinMacApp : public std::enable_shared_from_this<TavrinMacApp> {
    struct Token { };

public:
    using State = MacRecordingCoordinator::State;
    using Intent = GlobalHotkeyService::Intent;

    // How each object is made, called exactly once each, in this order.
    struct Makers {
        std::function<std::shared_ptr<GlobalHotkeyService>()> hotkeyService;
        std::function<std::shared_ptr<FloatingBarWindow>()> floatingBar;
        std::function<std::shared_ptr<MenuBarIconModel>()> iconModel;
        std::function<std::shared_ptr<UpdaterService>()> updaterService;
        // May throw: the store cannot be opened.
        std::function<std::shared_ptr<TranscriptStore>()> modelContainer;
        std::function<std::shared_ptr<EngineManager>()> engineManager;
        std::function<std::shared_ptr<MacRecordingCoordinator>(std::shared_ptr<EngineManager>)> coordinator;
    };

    struct Environment {
        // Read for "hasCompletedMacOnboarding".
        const Platform::Foundation::Preferences& preferences;
        // Starts following the frontmost application at set-up; must outlive the application.
        AutoPasteService& autoPaste;
    };

    static constexpr std::string_view onboardingKey = "hasCompletedMacOnboarding";
    static constexpr double doneDismissSeconds = 3;
    static constexpr double errorDismissSeconds = 6;

    // Makes the objects in order. No object holds a hook into another yet. Throws ModelContainerError
    // when the store cannot be opened; the objects after it are then not made.
    static std::shared_ptr<TavrinMacApp> create(Environment environment, Makers makers);
    TavrinMacApp(Token, Environment environment);
    ~TavrinMacApp();
    TavrinMacApp(const TavrinMacApp&) = delete;
    TavrinMacApp& operator=(const TavrinMacApp&) = delete;

    const std::shared_ptr<TranscriptStore>& modelContainer() const { return m_modelContainer; }
    const std::shared_ptr<EngineManager>& engineManager() const { return m_engineManager; }
    const std::shared_ptr<MacRecordingCoordinator>& coordinator() const { return m_coordinator; }
    const std::shared_ptr<GlobalHotkeyService>& hotkeyService() const { return m_hotkeyService; }
    const std::shared_ptr<FloatingBarWindow>& floatingBar() const { return m_floatingBar; }
    const std::shared_ptr<MenuBarIconModel>& iconModel() const { return m_iconModel; }
    const std::shared_ptr<UpdaterService>& updaterService() const { return m_updaterService; }
    // Whether the first-launch flow was finished (the onboarding window is shown at launch otherwise).
    bool hasCompletedMacOnboarding() const;

    // Runs once per process, from the tray icon's first appearance: follows the frontmost application,
    // asks for an update check when configured, refreshes the system engine's languages, loads every
    // other installed engine one after another (a failed load is skipped), then installs the state and
    // intent hooks and starts the hotkey. The loop keeps running while it awaits.
    Platform::Async::Task<void> setUp();
    // True once setUp() has installed the hooks and started the hotkey.
    bool isWired() const { return m_isWired; }

    // The state fan-out: the icon first, then the bar and the hotkey machine.
    void handleStateChange(const State& state);
    // Hotkey intents into the session.
    void handleIntent(const Intent& intent);

private:
    static void fanOut(const State& state, MenuBarIconModel& icon,
        const std::shared_ptr<MacRecordingCoordinator>& coordinator, FloatingBarWindow& bar,
        GlobalHotkeyService& hotkey);
    static void dispatch(const Intent& intent, MacRecordingCoordinator& coordinator,
        const std::shared_ptr<TranscriptStore>& context, const EngineManager& engines);

    const Platform::Foundation::Preferences& m_preferences;
    AutoPasteService& m_autoPaste;

    std::shared_ptr<GlobalHotkeyService> m_hotkeyService;
    std::shared_ptr<FloatingBarWindow> m_floatingBar;
    std::shared_ptr<MenuBarIconModel> m_iconModel;
    std::shared_ptr<UpdaterService> m_updaterService;
    std::shared_ptr<TranscriptStore> m_modelContainer;
    std::shared_ptr<EngineManager> m_engineManager;
    std::shared_ptr<MacRecordingCoordinator> m_coordinator;
    bool m_isWired = false;
};

} // namespace TavrinMac
