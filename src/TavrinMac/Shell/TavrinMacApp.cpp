// TavrinMacApp.cpp - creation order, set-up, state fan-out and intent handling.
#include "TavrinMac/Shell/TavrinMacApp.h"

#include "Platform/Async/Settled.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Preferences.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"
#include "TavrinMac/Shell/Log.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/Shell/ModelContainerError.h"
#include "TavrinMac/Shell/UpdaterService.h"

#include <exception>
#include <vector>

namespace TavrinMac {

using Platform::Async::Task;
using Kind = RecordingState::Kind;

std::shared_ptr<TavrinMacApp> TavrinMacApp::create(Environment environment, Makers makers)
{
    auto app = std::make_shared<TavrinMacApp>(Token {}, environment);
    app->m_hotkeyService = makers.hotkeyService();
    app->m_floatingBar = makers.floatingBar();
    app->m_iconModel = makers.iconModel();
    app->m_updaterService = makers.updaterService();
    try {
        app->m_modelContainer = makers.modelContainer();
    } catch (const std::exception& error) {
        throw ModelContainerError(error.what());
    }
    app->m_engineManager = makers.engineManager();
    app->m_coordinator = makers.coordinator(app->m_engineManager);
    return app;
}

TavrinMacApp::TavrinMacApp(Token, Environment environment)
    : m_preferences(environment.preferences)
    , m_autoPaste(environment.autoPaste)
{
}

TavrinMacApp::~TavrinMacApp()
{
    // The hooks hold the objects that hold them; let go of them here.
    if (m_coordinator)
        m_coordinator->setOnStateChange(nullptr);
    if (m_hotkeyService)
        m_hotkeyService->setOnIntent(nullptr);
}

bool TavrinMacApp::hasCompletedMacOnboarding() const { return m_preferences.flag(onboardingKey).value_or(false); }

Task<void> TavrinMacApp::setUp()
{
    m_autoPaste.startTrackingFrontmostApplication();
    if (m_updaterService->isConfigured())
        m_updaterService->checkForUpdatesInBackground();
    Task<void> refreshing = m_engineManager->refreshAppleSpeechLocales();
    co_await refreshing;
    const std::set<EngineID> installed = m_engineManager->installedEngines();
    for (EngineID engine : installed) {
        if (engine == EngineID::appleSpeechAnalyzer)
            continue;
        Task<void> loading = m_engineManager->loadEngineIfInstalled(engine);
        auto loaded = co_await Platform::Async::settled(std::move(loading));
        if (const auto* error = loaded.errorAs<std::exception>())
            ShellLog::application().notice(std::string("An installed engine did not load: ") + error->what());
        else
            loaded.rethrowIfFailed();
    }
    std::shared_ptr<MenuBarIconModel> icon = m_iconModel;
    std::shared_ptr<MacRecordingCoordinator> coordinator = m_coordinator;
    std::shared_ptr<FloatingBarWindow> bar = m_floatingBar;
    std::shared_ptr<GlobalHotkeyService> hotkey = m_hotkeyService;
    coordinator->setOnStateChange(
        [icon, coordinator, bar, hotkey](const State& state) { fanOut(state, *icon, coordinator, *bar, *hotkey); });
    // The store's main context, taken once, now.
    std::shared_ptr<TranscriptStore> context = m_modelContainer;
    std::shared_ptr<EngineManager> engines = m_engineManager;
    m_hotkeyService->setOnIntent(
        [coordinator, context, engines](const Intent& intent) { dispatch(intent, *coordinator, context, *engines); });
    m_hotkeyService->start();
    m_isWired = true;
    ShellLog::application().notice("Set up: the hotkey is active");
}

void TavrinMacApp::handleStateChange(const State& state)
{
    fanOut(state, *m_iconModel, m_coordinator, *m_floatingBar, *m_hotkeyService);
}

void TavrinMacApp::handleIntent(const Intent& intent)
{
    dispatch(intent, *m_coordinator, m_modelContainer, *m_engineManager);
}

void TavrinMacApp::fanOut(const State& state, MenuBarIconModel& icon,
    const std::shared_ptr<MacRecordingCoordinator>& coordinator, FloatingBarWindow& bar, GlobalHotkeyService& hotkey)
{
    icon.update(state, coordinator->lastPasteResult());
    switch (state.kind()) {
    case Kind::recording:
        bar.show(coordinator);
        return;
    case Kind::processing:
        break;
    case Kind::done:
        bar.show(coordinator);
        bar.scheduleDismiss(doneDismissSeconds);
        break;
    case Kind::error:
        bar.show(coordinator);
        bar.scheduleDismiss(errorDismissSeconds);
        break;
    case Kind::idle:
        bar.hide();
        break;
    }
    hotkey.resetToIdle();
}

void TavrinMacApp::dispatch(const Intent& intent, MacRecordingCoordinator& coordinator,
    const std::shared_ptr<TranscriptStore>& context, const EngineManager& engines)
{
    switch (intent.kind) {
    case Intent::Kind::startRecording:
        if (coordinator.state().kind() == Kind::recording) {
            coordinator.stopRecording(context);
            return;
        }
        coordinator.startRecording(
            Platform::Locale::Locale(engines.selectedLocaleIdentifier()), context, intent.targetApp);
        return;
    case Intent::Kind::stopRecording:
        coordinator.stopRecording(context);
        return;
    case Intent::Kind::cancelRecording:
        coordinator.cancelRecording();
        return;
    }
}

} // namespace TavrinMac
