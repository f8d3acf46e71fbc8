// DesktopSession.h - what kind of desktop session this is and which backends serve it.
//
// X11 sessions use XInput2/XTest, key grabs and EWMH. Wayland sessions (and consoles) use evdev and
// uinput when the user may read /dev/input/event* and write /dev/uinput; otherwise keys can be
// neither observed nor posted there, and global chords need the desktop's shortcuts portal. "Accessibility granted"
// means a backend that can both observe and post keys is usable. Main thread.
#pragma once

#include <memory>
#include <string>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Desktop {

class Accessibility;
class HotKeys;
class InputObserver;
class KeyInjector;
class SleepWatcher;
class Workspace;

struct SessionEnvironment {
    std::string display; // $DISPLAY
    std::string waylandDisplay; // $WAYLAND_DISPLAY
    std::string sessionType; // $XDG_SESSION_TYPE
    std::string inputDirectory = "/dev/input";
    std::string uinputPath = "/dev/uinput";
    std::string systemBusAddress; // empty: the system bus
    std::string sessionBusAddress; // empty: the session bus

    static SessionEnvironment fromProcess();
};

class DesktopSession {
public:
    enum class Kind { x11, wayland, console };
    enum class InputBackend { none, x11, evdev };

    explicit DesktopSession(SessionEnvironment environment = SessionEnvironment::fromProcess());

    Kind kind() const;
    // Probes afresh on every call, since group membership and udev rules can change.
    InputBackend inputBackend() const;
    bool isInputAccessGranted() const { return inputBackend() != InputBackend::none; }

    // Null when inputBackend() is none.
    std::unique_ptr<InputObserver> makeInputObserver(Platform::Async::MainLoop& loop) const;
    std::unique_ptr<KeyInjector> makeKeyInjector() const;
    // X11 grabs; with evdev access, chords recognised in the input stream; else the desktop's
    // GlobalShortcuts portal when it offers one; else every chord is reported unavailable.
    std::unique_ptr<HotKeys> makeHotKeys(Platform::Async::MainLoop& loop) const;
    std::unique_ptr<Workspace> makeWorkspace(Platform::Async::MainLoop& loop) const;
    std::unique_ptr<SleepWatcher> makeSleepWatcher(Platform::Async::MainLoop& loop) const;
    std::unique_ptr<Accessibility> makeAccessibility() const;

    const SessionEnvironment& environment() const { return m_environment; }

private:
    bool hasEvdevAccess() const;

    SessionEnvironment m_environment;
};

} // namespace Platform::Desktop
