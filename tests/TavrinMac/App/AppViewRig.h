// AppViewRig.h - the application's widgets offscreen over the dictation rig's real coordinator and
// fakes: a QApplication on the offscreen platform (one per test program), the coordinator's relays,
// fake screens, and a record of the window actions the views ask for.
#pragma once

#include "TavrinMac/App/PopoverContentView.h"
#include "Support/DictationTestRig.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeAppearance.h"
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Tavrin::Testing {

using namespace TavrinMac;

// The one QApplication of the test program, on the offscreen platform unless the program made one of
// its own first (on a display, say).
inline QApplication& offscreenApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    static int argc = 1;
    static char name[] = "app-view-test";
    static char* argv[] = { name, nullptr };
    static QApplication* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *application;
}

struct AppViewRig {
    Tavrin::Testing::DictationRig d;
    std::shared_ptr<Tavrin::Testing::ScriptedStreamingEngine> engine
        = std::make_shared<Tavrin::Testing::ScriptedStreamingEngine>(d.loop);
    std::unique_ptr<ChangeRelay> coordinatorChanges;
    std::unique_ptr<ChangeRelay> captureChanges;
    std::unique_ptr<ChangeRelay> engineChanges;
    FakeScreenInfo screens;
    FakeAppearance appearance;
    FakeAccessibilitySettings accessibility;
    std::unique_ptr<DesignEnvironment> design;
    // "dismiss", "open:<pane>", "activate", "settings", "terminate", in the order asked.
    std::vector<std::string> actions;

    AppViewRig()
    {
        offscreenApplication();
        design = std::make_unique<DesignEnvironment>(appearance, accessibility, nullptr);
        screens.displays = { Screen { "main", { 0, 0, 1280, 800 }, { 0, 0, 1280, 800 }, 1 } };
        d.start(engine);
        coordinatorChanges.reset(ChangeRelay::follow(*d.coordinator));
        captureChanges.reset(ChangeRelay::follow(d.coordinator->audioCaptureService()));
        engineChanges.reset(ChangeRelay::follow(*d.manager));
    }
    ~AppViewRig() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    PopoverContentView::Environment popoverEnvironment()
    {
        return {
            .loop = d.loop,
            .design = *design,
            .coordinator = d.coordinator,
            .store = d.store,
            .preferences = d.preferences,
            .captureBackend = d.backend,
            .pasteboard = d.pasteboard,
            .coordinatorChanges = *coordinatorChanges,
            .captureChanges = *captureChanges,
            .engineChanges = *engineChanges,
            .dismiss = [this] { actions.push_back("dismiss"); },
            .openMainWindow
            = [this](MainPane pane) { actions.push_back("open:" + std::string(MainPanes::rawValue(pane))); },
            .activateApplication = [this] { actions.push_back("activate"); },
            .openSettings = [this] { actions.push_back("settings"); },
            .terminate = [this] { actions.push_back("terminate"); },
        };
    }
};

} // namespace Tavrin::Testing
