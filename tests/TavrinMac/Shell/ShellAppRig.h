// ShellAppRig.h - the application's objects on the dictation rig's fakes: a hotkey service over a fake
// observer, the floating bar over fake screens and panels, and an engine manager made from the engine
// factory the test chooses (the dictation rig's scripted engine, or the engine tests' loaders).
#pragma once

#include "Platform/Desktop/Fakes/FakeHotKeys.h"
#include "Platform/Desktop/Fakes/FakeInputObserver.h"
#include "Platform/Desktop/Fakes/FakeSleepWatcher.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Support/DictationTestRig.h"
#include "Support/EngineTestDoubles.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"
#include "TavrinMac/Shell/MenuBarIconLabel.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/Shell/TavrinMacApp.h"
#include "TavrinMac/Shell/UpdaterService.h"
#include "TavrinMac/Shell/WindowOpener.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeFloatingBarPanel.h"
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Tavrin::Testing {

using namespace TavrinMac;

struct ShellAppRig {
    Tavrin::Testing::DictationRig d;
    Platform::Desktop::FakeInputObserver observer;
    Platform::Desktop::FakeHotKeys hotKeys;
    Platform::Desktop::FakeSleepWatcher sleepWatcher;
    WorkspaceNotificationCenter hotkeyNotifications { d.workspace, &sleepWatcher };
    FakeScreenInfo screens;
    FakeAccessibilitySettings accessibility;
    FakePanelFactory panels;
    WindowOpener opener;
    // The names of the objects in the order the application made them.
    std::vector<std::string> made;
    // The store cannot be opened: its maker throws this.
    std::optional<std::string> storeFailure;
    std::shared_ptr<EngineFactory> engineFactory;
    std::shared_ptr<TavrinMacApp> app;

    ShellAppRig()
    {
        screens.displays = { Screen { "main", { 0, 0, 1280, 800 }, { 0, 0, 1280, 800 }, 1 } };
        screens.pointer = { 10, 10 };
    }
    ~ShellAppRig()
    {
        app.reset();
        d.pump();
    }

    TavrinMacApp::Makers makers()
    {
        return {
            .hotkeyService =
                [this] {
                    made.push_back("hotkeyService");
                    return GlobalHotkeyService::create(GlobalHotkeyService::Environment { d.loop, d.preferences,
                        &observer, hotKeys, d.workspace, hotkeyNotifications, [] { return true; } });
                },
            .floatingBar =
                [this] {
                    made.push_back("floatingBar");
                    return FloatingBarWindow::create({ d.loop, screens, accessibility, panels.factory() });
                },
            .iconModel =
                [this] {
                    made.push_back("iconModel");
                    return MenuBarIconModel::create(d.loop);
                },
            .updaterService =
                [this] {
                    made.push_back("updaterService");
                    return std::make_shared<UpdaterService>();
                },
            .modelContainer =
                [this] {
                    made.push_back("modelContainer");
                    if (storeFailure)
                        throw std::runtime_error(*storeFailure);
                    return d.store;
                },
            .engineManager =
                [this] {
                    made.push_back("engineManager");
                    d.manager = makeManager();
                    return d.manager;
                },
            .coordinator =
                [this](std::shared_ptr<EngineManager> manager) {
                    made.push_back("coordinator");
                    d.coordinator
                        = MacRecordingCoordinator::create({ d.loop, d.background, d.backend, d.queue, d.preferences,
                                                              d.pasteboard, d.autoPaste, d.keyFeedback, d.tones },
                            std::move(manager));
                    return d.coordinator;
                },
        };
    }

    // The application over the dictation rig's scripted engine.
    TavrinMacApp& create(std::shared_ptr<SpeechEngine> engine)
    {
        d.factory->engine = std::move(engine);
        engineFactory = d.factory;
        app = TavrinMacApp::create({ d.preferences, d.autoPaste }, makers());
        d.pump();
        return *app;
    }
    TavrinMacApp& create(std::shared_ptr<EngineFactory> factory)
    {
        engineFactory = std::move(factory);
        app = TavrinMacApp::create({ d.preferences, d.autoPaste }, makers());
        d.pump();
        return *app;
    }

    // Shows the tray icon's label once; its set-up runs on the loop.
    void wire(MenuBarIconLabel& label)
    {
        label.appeared([](MainPane) {});
        d.pump();
    }

    std::shared_ptr<EngineManager> makeManager()
    {
        return EngineManager::create({
            .loop = d.loop,
            .preferences = d.preferences,
            .systemInfo = d.systemInfo,
            .diskQueue = d.queue,
            .factory = engineFactory,
            .ventriqModels = std::make_shared<Tavrin::Testing::NoVentriqModels>(),
            .loadVADModel = []() -> Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> {
                throw std::runtime_error("the model is not reachable");
                co_return nullptr;
            },
            .systemSpeechAvailable = [] { return true; },
            .systemSpeechLocales = []() -> Platform::Async::Task<std::vector<std::string>> {
                co_return std::vector<std::string> { "en_US", "de_DE" };
            },
            .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
            .applicationSupport = "/nonexistent/tavrin-test/data",
        });
    }

    // Right Super goes down: the hotkey machine leaves idle (nothing is armed before 0.18 s).
    void pressHotkey()
    {
        using namespace Platform::Desktop;
        observer.emit({ InputEvent::Type::flagsChanged, KeyCode::rightCommand,
            Keyboard::modifierFlag(KeyCode::rightCommand) | Keyboard::deviceFlagBit(KeyCode::rightCommand) });
    }
    bool hotkeyIdle() const
    {
        return std::holds_alternative<HotkeyStateMachine::Idle>(app->hotkeyService()->machine().state);
    }
};

} // namespace Tavrin::Testing
