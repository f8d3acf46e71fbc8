// MenuBarIconLabel.h - the tray icon's task: run each time the icon is shown, it renews the window
// opener's action and, the first time only, starts the application's set-up.
//
// Main thread only. The set-up task holds the application weakly.
#pragma once

#include "Platform/Async/TaskHandle.h"
#include "TavrinMac/Shell/WindowOpener.h"

#include <memory>

namespace Platform::Async {
class MainLoop;
}

namespace TavrinMac {

class TavrinMacApp;

class MenuBarIconLabel {
public:
    // `loop` and `opener` must outlive the label.
    MenuBarIconLabel(Platform::Async::MainLoop& loop, std::weak_ptr<TavrinMacApp> application, WindowOpener& opener);

    // The icon was shown: `openMainWindow` (which opens the main window on a pane with this icon's
    // window machinery) becomes the opener's action; the first time, the set-up starts.
    void appeared(WindowOpener::Action openMainWindow);

    bool isSetUp() const { return m_isSetUp; }

private:
    Platform::Async::MainLoop& m_loop;
    std::weak_ptr<TavrinMacApp> m_application;
    WindowOpener& m_opener;
    bool m_isSetUp = false;
    Platform::Async::TaskHandle m_setUpTask;
};

} // namespace TavrinMac
