// DesktopSession.cpp - backend selection.
#include "Platform/Desktop/Session/DesktopSession.h"

#include "Platform/Desktop/Workspace/AtspiAccessibility.h"
#include "Platform/Desktop/Input/EvdevInputObserver.h"
#include "Platform/Desktop/Session/LogindSleepWatcher.h"
#include "Platform/Desktop/HotKeys/ObservedHotKeys.h"
#include "Platform/Desktop/HotKeys/PortalHotKeys.h"
#include "Platform/Desktop/Paste/UinputKeyInjector.h"
#include "Platform/Desktop/HotKeys/UnavailableHotKeys.h"
#include "Platform/Desktop/Workspace/WaylandWorkspace.h"
#include "Platform/Desktop/HotKeys/X11HotKeys.h"
#include "Platform/Desktop/Input/X11InputObserver.h"
#include "Platform/Desktop/Paste/X11KeyInjector.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"

#include <cstdlib>

namespace Platform::Desktop {

namespace {
    std::string variable(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
} // namespace

SessionEnvironment SessionEnvironment::fromProcess()
{
    SessionEnvironment environment;
    environment.display = variable("DISPLAY");
    environment.waylandDisplay = variable("WAYLAND_DISPLAY");
    environment.sessionType = variable("XDG_SESSION_TYPE");
    return environment;
}

DesktopSession::DesktopSession(SessionEnvironment environment)
    : m_environment(std::move(environment))
{
}

DesktopSession::Kind DesktopSession::kind() const
{
    // Xwayland sets DISPLAY in Wayland sessions too, but X11 clients there see only X11 windows.
    if (m_environment.sessionType == "wayland" || !m_environment.waylandDisplay.empty())
        return Kind::wayland;
    if (m_environment.sessionType == "x11" || !m_environment.display.empty())
        return m_environment.display.empty() ? Kind::console : Kind::x11;
    return Kind::console;
}

bool DesktopSession::hasEvdevAccess() const
{
    return EvdevInputObserver::canReadKeyboards(m_environment.inputDirectory)
        && UinputKeyInjector::canWrite(m_environment.uinputPath);
}

DesktopSession::InputBackend DesktopSession::inputBackend() const
{
    if (kind() == Kind::x11 && X11InputObserver::isSupported(m_environment.display)
        && X11KeyInjector::isSupported(m_environment.display))
        return InputBackend::x11;
    return hasEvdevAccess() ? InputBackend::evdev : InputBackend::none;
}

std::unique_ptr<InputObserver> DesktopSession::makeInputObserver(Platform::Async::MainLoop& loop) const
{
    switch (inputBackend()) {
    case InputBackend::x11:
        return std::make_unique<X11InputObserver>(loop, m_environment.display);
    case InputBackend::evdev:
        return std::make_unique<EvdevInputObserver>(loop, m_environment.inputDirectory);
    case InputBackend::none:
        return nullptr;
    }
    return nullptr;
}

std::unique_ptr<KeyInjector> DesktopSession::makeKeyInjector() const
{
    switch (inputBackend()) {
    case InputBackend::x11:
        return std::make_unique<X11KeyInjector>(m_environment.display);
    case InputBackend::evdev:
        return std::make_unique<UinputKeyInjector>(m_environment.uinputPath);
    case InputBackend::none:
        return nullptr;
    }
    return nullptr;
}

std::unique_ptr<HotKeys> DesktopSession::makeHotKeys(Platform::Async::MainLoop& loop) const
{
    if (kind() == Kind::x11)
        return std::make_unique<X11HotKeys>(loop, m_environment.display);
    if (hasEvdevAccess())
        return std::make_unique<ObservedHotKeys>(
            std::make_unique<EvdevInputObserver>(loop, m_environment.inputDirectory));
    if (PortalHotKeys::isOffered(m_environment.sessionBusAddress))
        return std::make_unique<PortalHotKeys>(loop, m_environment.sessionBusAddress);
    return std::make_unique<UnavailableHotKeys>();
}

std::unique_ptr<Workspace> DesktopSession::makeWorkspace(Platform::Async::MainLoop& loop) const
{
    if (kind() == Kind::x11)
        return std::make_unique<X11Workspace>(loop, m_environment.display);
    return std::make_unique<WaylandWorkspace>();
}

std::unique_ptr<SleepWatcher> DesktopSession::makeSleepWatcher(Platform::Async::MainLoop& loop) const
{
    return std::make_unique<LogindSleepWatcher>(loop, m_environment.systemBusAddress);
}

std::unique_ptr<Accessibility> DesktopSession::makeAccessibility() const
{
    return std::make_unique<AtspiAccessibility>();
}

} // namespace Platform::Desktop
