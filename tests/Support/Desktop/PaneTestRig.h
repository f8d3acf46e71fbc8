// PaneTestRig.h - panes under test on Qt's offscreen platform: an application for the test (unless
// one is running) and a design environment over fake appearance and accessibility settings.
#pragma once

#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeAppearance.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <memory>

namespace Tavrin::Testing {

struct PaneApplication {
    int argc = 1;
    char name[16] = "views-qt-test";
    char* argv[2] = { name, nullptr };
    std::unique_ptr<QApplication> application;

    PaneApplication()
    {
        if (!qApp) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            application = std::make_unique<QApplication>(argc, argv);
        }
    }
};

struct DesignRig : PaneApplication {
    TavrinMac::FakeAppearance appearance;
    TavrinMac::FakeAccessibilitySettings accessibility;
    TavrinMac::DesignEnvironment design { appearance, accessibility, nullptr };
};

// Runs what widgets left for the event loop (deferred deletes, queued calls).
inline void processPendingEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace Tavrin::Testing
