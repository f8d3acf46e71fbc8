// Workspace.h - the frontmost application, activation notifications and activating a window.
//
// On X11 these follow EWMH. On Wayland a client can neither see nor activate other windows: the
// backend says so through canObserveActivation()/canActivate() and pastes go to the focused window.
#pragma once

#include "Platform/Desktop/Workspace/RunningApplication.h"

#include <functional>
#include <optional>

namespace Platform::Desktop {

class Workspace {
public:
    using ActivationHandler = std::function<void(const RunningApplication&)>;

    virtual ~Workspace() = default;

    // The application of the active window; none when there is none or it cannot be known. Main thread.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Kept until replaced (an empty function removes it); called on the main loop each time another
    // window becomes active. Main thread.
    virtual void setOnActivation(ActivationHandler handler) = 0;
    virtual bool canObserveActivation() const = 0;
    virtual bool canActivate() const = 0;
    // Asks the window manager to activate the application's window. Returns false when the request
    // could not be made (no window, no way to activate); true does not mean it became active — wait
    // for the activation notification or poll isActive(). Main thread.
    virtual bool activate(const RunningApplication& application) = 0;
    // True when the application's process (or, without a pid, its window) is gone. Main thread.
    virtual bool isTerminated(const RunningApplication& application) = 0;

    // True when `application` is the frontmost one (same window, or same pid when windows are unknown).
    bool isActive(const RunningApplication& application);
    // This process's identifier.
    static std::int64_t currentProcessIdentifier();
};

} // namespace Platform::Desktop
