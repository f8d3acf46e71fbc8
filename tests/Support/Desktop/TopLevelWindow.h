// TopLevelWindow.h - finds the mapped top-level window of a test's helper process on an X display.
// Include it after any Qt header (Xlib defines macros that clash with Qt's names).
#pragma once

#include "Platform/Desktop/Workspace/RunningApplication.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstring>
#include <optional>
#include <string>

namespace Tavrin::Testing {

// The viewable top-level window of process `pid`, found by walking the root's children (there is no
// window manager). With `instance`, the window must have that WM_CLASS instance, and a window that
// names no process also counts (some programs do not set _NET_WM_PID).
inline std::optional<Platform::Desktop::RunningApplication> findTopLevelWindow(
    const std::string& display, pid_t pid, const char* instance = nullptr)
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    std::optional<Platform::Desktop::RunningApplication> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            auto application = Platform::Desktop::X11Workspace::applicationOfWindow(x, children[i]);
            if (!application)
                continue;
            const bool sameProcess
                = application->processIdentifier == pid || (instance && application->processIdentifier == 0);
            const bool sameInstance = !instance || application->instanceName == instance;
            XWindowAttributes attributes;
            if (sameProcess && sameInstance && XGetWindowAttributes(x, children[i], &attributes)
                && attributes.map_state == IsViewable)
                found = application;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(x);
    return found;
}

} // namespace Tavrin::Testing
