// X11WindowHints.h - asks an X11 window manager (EWMH) to keep a top-level window on every workspace,
// above ordinary windows, and off the taskbar and pager. Does nothing on other window systems.
//
// Main thread; the window must belong to this process's QGuiApplication.
#pragma once

class QWindow;

namespace Platform::DesktopQt {

struct X11WindowHints {
    // Before the window is first shown: states the wishes in its properties, which the window manager
    // reads when it maps the window. Creates the native window when it has none yet.
    static void setStickyAboveBeforeMapping(QWindow& window);
    // After it was shown: asks the window manager again, as a client message to the root window.
    static void requestStickyAbove(QWindow& window);
};

} // namespace Platform::DesktopQt
