// X11Workspace.h - the frontmost application and activation through EWMH.
//
// The active window is the root's _NET_ACTIVE_WINDOW (without a window manager that sets it, the
// window holding the input focus); its application is _NET_WM_PID and WM_CLASS. Queries use a
// main-thread connection; a watcher thread with its own connection follows _NET_ACTIVE_WINDOW
// changes and posts them to the MainLoop.
#pragma once

#include "Platform/Async/FdWatchingThread.h"
#include "Platform/Desktop/Workspace/Workspace.h"

#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Desktop {

class X11Workspace final : public Workspace {
public:
    // `displayName` empty: $DISPLAY. Without a display every query answers none/false.
    X11Workspace(Platform::Async::MainLoop& loop, std::string displayName = {});
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    void setOnActivation(ActivationHandler handler) override;
    bool canObserveActivation() const override { return m_display != nullptr; }
    bool canActivate() const override { return m_display != nullptr; }
    bool activate(const RunningApplication& application) override;
    bool isTerminated(const RunningApplication& application) override;

    // The application a top-level window belongs to (any thread, with its own connection).
    static std::optional<RunningApplication> applicationOfWindow(Display* display, unsigned long window);
    static std::optional<RunningApplication> activeApplication(Display* display);

private:
    void startWatcher();
    void stopWatcher();

    Platform::Async::MainLoop& m_loop;
    std::string m_displayName;
    Display* m_display = nullptr;
    std::shared_ptr<ActivationHandler> m_handler;
    Platform::Async::FdWatchingThread m_watcher;
};

} // namespace Platform::Desktop
