// TavrinApplication.cpp - start-up order, scenes and shutdown.
#include "TavrinMac/App/TavrinApplication.h"

#include "Platform/AsyncQt/QtMainLoop.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Preferences/FilePreferences.h"
#include "TavrinMac/App/GraphicalSession.h"
#include "TavrinMac/App/OnboardingDictation.h"
#include "TavrinMac/App/PaneFactory.h"
#include "TavrinMac/App/PopoverContentView.h"
#include "TavrinMac/App/QuitSignals.h"
#include "TavrinMac/App/SceneHost.h"
#include "TavrinMac/App/SingleInstance.h"
#include "TavrinMac/App/TrayItem.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/OnboardingQt/MacOnboardingWindow.h"
#include "TavrinMac/Shell/MenuBarIconLabel.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/Shell/ModelContainerError.h"
#include "TavrinMac/Shell/WindowOpener.h"
#include "TavrinMac/ShellQt/ApplicationIcons.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/FloatingBarContent.h"
#include "TavrinMac/ShellQt/QtFloatingBarPanel.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>

namespace TavrinMac {

namespace {

    const Platform::Foundation::Logger& applicationLogger()
    {
        static const Platform::Foundation::Logger log("org.tavrin.app", "Application");
        return log;
    }

    // Everything that lives while the event loop runs, in the order it is made; destroyed in reverse,
    // after AppServices::shutDown().
    struct Running {
        Platform::Async::QtMainLoop loop;
        AppServices services;
        std::shared_ptr<TavrinMacApp> app;
        std::unique_ptr<ChangeRelay> coordinatorChanges;
        std::unique_ptr<ChangeRelay> captureChanges;
        std::unique_ptr<ChangeRelay> engineChanges;
        std::unique_ptr<ChangeRelay> iconChanges;
        std::unique_ptr<ChangeRelay> hotkeyChanges;
        WindowOpener opener;
        std::unique_ptr<MenuBarIconLabel> label;
        std::unique_ptr<PaneFactory> panes;
        std::unique_ptr<SceneHost> scenes;
        std::unique_ptr<TrayItem> tray;

        explicit Running(const AppServices::Locations& locations)
            : services(loop, locations)
        {
        }

        ~Running()
        {
            // Windows first (they hold the objects and follow their relays), then the objects.
            tray.reset();
            scenes.reset();
            panes.reset();
            label.reset();
            hotkeyChanges.reset();
            iconChanges.reset();
            engineChanges.reset();
            captureChanges.reset();
            coordinatorChanges.reset();
            app.reset();
        }

        // The floating bar's content for a new panel: the bar over the coordinator it is shown for.
        QWidget* makeBarContent(FloatingBarWindow::PanelContent content)
        {
            return new FloatingBarContent({ content.coordinator, services.preferences(), opener, [] {},
                                              services.savePanel(), services.diskQueue(),
                                              [this](const Platform::Desktop::RunningApplication& application) {
                                                  return services.applicationName(application);
                                              } },
                { loop, services.design(), *coordinatorChanges, *captureChanges, &ApplicationIcons::icon },
                std::move(content.onExpansionChange));
        }

        // The first-launch window over the application's objects and the real desktop services.
        QWidget* makeOnboarding()
        {
            Running* self = this;
            return new MacOnboardingWindow(OnboardingEnvironment {
                .loop = loop,
                .preferences = services.preferences(),
                .design = services.design(),
                .loginItem = services.loginItem(),
                .audioBackend = services.captureBackend(),
                .engineManager = app->engineManager(),
                .engineChanges = engineChanges.get(),
                .hotkeyService = *app->hotkeyService(),
                .hotkeyChanges = hotkeyChanges.get(),
                .keyboardLayout = services.keyboardLayout(),
                .isInputAccessGranted = [self] { return self->services.isInputAccessGranted(); },
                .openSoundSettings = [self] { self->services.openSoundSettings(); },
                .openInputAccessHelp = [self] { self->services.openInputAccessHelp(); },
                .openAccessibilitySettings = [self] { self->services.openInputAccessSettings(); },
                .dictation = OnboardingDictation::make({
                    .loop = loop,
                    .coordinator = app->coordinator(),
                    .store = app->modelContainer(),
                    .engineManager = app->engineManager(),
                    .pasteboard = services.pasteboard(),
                    .hotkeyService = app->hotkeyService(),
                    .isInputAccessGranted = [self] { return self->services.isInputAccessGranted(); },
                }),
                .dictationChanges = coordinatorChanges.get(),
                .locale = Platform::Locale::Locale::interface(),
            });
        }

        QWidget* makePopoverContent(std::function<void()> dismiss, QWidget* parent)
        {
            PopoverContentView::Environment environment {
                .loop = loop,
                .design = services.design(),
                .coordinator = app->coordinator(),
                .store = app->modelContainer(),
                .preferences = services.preferences(),
                .captureBackend = services.captureBackend(),
                .pasteboard = services.pasteboard(),
                .coordinatorChanges = *coordinatorChanges,
                .captureChanges = *captureChanges,
                .engineChanges = *engineChanges,
                .dismiss = std::move(dismiss),
                .openMainWindow = [this](MainPane pane) { scenes->openMainWindow(pane); },
                .activateApplication = [] {},
                .openSettings = [this] { scenes->openSettings(); },
                .terminate = [] { QCoreApplication::quit(); },
            };
            return new PopoverContentView(std::move(environment), parent);
        }
    };

} // namespace

int TavrinApplication::run(int argc, char** argv) { return run(argc, argv, AppServices::Locations::installed()); }

int TavrinApplication::run(int argc, char** argv, const AppServices::Locations& locations)
{
    const std::optional<std::string> platform
        = GraphicalSession::platform(GraphicalSession::Environment::fromProcess());
    if (!platform) {
        std::cerr << GraphicalSession::missingSessionMessage << std::endl;
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrin"));
    QApplication::setDesktopFileName(QStringLiteral("tavrin"));
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<Running> running;
    SingleInstance instance([&running] {
        if (!running || !running->tray)
            return;
        if (running->tray->isFallback())
            running->tray->bringForward();
        else
            running->scenes->openMainWindow(MainPanes::current(running->services.preferences()));
    });
    if (instance.role() == SingleInstance::Role::second)
        return 0;
    QuitSignals quitSignals;

    running = std::make_unique<Running>(locations);
    Running* state = running.get();
    try {
        FloatingBarWindow::PanelFactory panels = QtFloatingBarPanel::factory(
            [state](FloatingBarWindow::PanelContent content) { return state->makeBarContent(std::move(content)); },
            running->services.design());
        running->app = TavrinMacApp::create(running->services.appEnvironment(), running->services.makers(panels));
    } catch (const ModelContainerError& error) {
        std::cerr << error.what() << std::endl;
        running->services.shutDown(nullptr);
        running.reset();
        return 1;
    }
    TavrinMacApp& app = *running->app;
    running->coordinatorChanges.reset(ChangeRelay::follow(*app.coordinator()));
    running->captureChanges.reset(ChangeRelay::follow(app.coordinator()->audioCaptureService()));
    running->engineChanges.reset(ChangeRelay::follow(*app.engineManager()));
    running->iconChanges.reset(ChangeRelay::follow(*app.iconModel()));
    running->hotkeyChanges.reset(ChangeRelay::follow(*app.hotkeyService()));
    running->label = std::make_unique<MenuBarIconLabel>(running->loop, running->app, running->opener);
    running->panes = std::make_unique<PaneFactory>(PaneFactory::Environment {
        .loop = running->loop,
        .preferences = running->services.preferences(),
        .design = running->services.design(),
        .store = *app.modelContainer(),
        .pasteboard = running->services.pasteboard(),
        .audioBackend = running->services.captureBackend(),
        .loginItem = running->services.loginItem(),
        .engineManager = app.engineManager(),
        .engineChanges = running->engineChanges.get(),
        .hotkeyService = app.hotkeyService(),
        .keyboardLayout = running->services.keyboardLayout(),
        .isInputAccessGranted = [state] { return state->services.isInputAccessGranted(); },
        .openAccessSettings = [state] { state->services.openInputAccessSettings(); },
        .locale = Platform::Locale::Locale::interface(),
        .now = [] { return std::chrono::system_clock::now(); },
        .version = TAVRIN_VERSION,
        .buildNumber = TAVRIN_BUILD_NUMBER,
        .requestInputAccess = [state] { state->services.openInputAccessHelp(); },
    });
    running->scenes = std::make_unique<SceneHost>(
        MainWindowView::Environment {
            running->services.preferences(),
            running->services.design(),
            WindowPlacement { running->loop, running->services.screens(), [] {} },
            app.hotkeyService(),
            app.updaterService(),
            running->panes.get(),
        },
        [state] { return state->makeOnboarding(); });
    running->tray = std::make_unique<TrayItem>(TrayItem::Environment {
        .loop = running->loop,
        .design = running->services.design(),
        .iconModel = app.iconModel(),
        .iconChanges = *running->iconChanges,
        .makeContent = [state](std::function<void()> dismiss,
                           QWidget* parent) { return state->makePopoverContent(std::move(dismiss), parent); },
        .onShown = [state] { state->label->appeared([state](MainPane pane) { state->scenes->openMainWindow(pane); }); },
    });
    running->tray->show();
    applicationLogger().notice(
        running->tray->isFallback() ? "No tray host: the popover opens in a window" : "The tray icon is shown");
    if (!app.hasCompletedMacOnboarding())
        running->scenes->openWindow("onboarding");

    const int status = QApplication::exec();
    applicationLogger().notice("Quitting");
    running->services.shutDown(running->app.get());
    running.reset();
    return status;
}

} // namespace TavrinMac
