#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/HotKeys/HotKeys.h"
#include "Platform/Desktop/HotKeys/UnavailableHotKeys.h"
#include "Platform/Desktop/HotKeys/X11HotKeys.h"
#include "Platform/Desktop/Input/InputObserver.h"
#include "Platform/Desktop/Paste/KeyInjector.h"
#include "Platform/Desktop/Session/DesktopSession.h"
#include "Platform/Desktop/Workspace/WaylandWorkspace.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"
#include "Support/Desktop/X11Rig.h"

using namespace Platform::Desktop;
using Platform::Async::ManualLoop;

namespace {
SessionEnvironment environment(std::string display, std::string wayland, std::string type)
{
    SessionEnvironment env;
    env.display = std::move(display);
    env.waylandDisplay = std::move(wayland);
    env.sessionType = std::move(type);
    env.inputDirectory = "/nonexistent/input";
    env.uinputPath = "/nonexistent/uinput";
    env.sessionBusAddress = "unix:path=/nonexistent/tavrin-bus"; // no shortcuts portal
    return env;
}
} // namespace

TEST(DesktopSession, kindFollowsTheSessionVariables)
{
    EXPECT_EQ(DesktopSession(environment(":1", "", "x11")).kind(), DesktopSession::Kind::x11);
    EXPECT_EQ(DesktopSession(environment(":1", "", "")).kind(), DesktopSession::Kind::x11);
    EXPECT_EQ(DesktopSession(environment(":1", "wayland-0", "wayland")).kind(), DesktopSession::Kind::wayland);
    EXPECT_EQ(DesktopSession(environment(":1", "wayland-0", "")).kind(), DesktopSession::Kind::wayland);
    EXPECT_EQ(DesktopSession(environment("", "", "tty")).kind(), DesktopSession::Kind::console);
}

TEST(DesktopSession, anX11SessionWithXInput2AndXTestGrantsInputAndGrabsChords)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    ManualLoop loop;
    DesktopSession session(environment(rig.name(), "", "x11"));
    EXPECT_EQ(session.inputBackend(), DesktopSession::InputBackend::x11);
    EXPECT_TRUE(session.isInputAccessGranted());
    EXPECT_TRUE(session.makeInputObserver(loop));
    EXPECT_TRUE(session.makeKeyInjector());
    EXPECT_TRUE(dynamic_cast<X11HotKeys*>(session.makeHotKeys(loop).get()));
    EXPECT_TRUE(dynamic_cast<X11Workspace*>(session.makeWorkspace(loop).get()));
}

TEST(DesktopSession, waylandWithoutInputAccessIsNotGrantedAndCannotSeeOrActivateWindows)
{
    Tavrin::Testing::X11Rig rig; // Xwayland's display must not count
    if (!rig.ready())
        return;
    ManualLoop loop;
    DesktopSession session(environment(rig.name(), "wayland-0", "wayland"));
    EXPECT_EQ(session.inputBackend(), DesktopSession::InputBackend::none);
    EXPECT_FALSE(session.isInputAccessGranted());
    EXPECT_EQ(session.makeInputObserver(loop), nullptr);
    EXPECT_EQ(session.makeKeyInjector(), nullptr);
    auto hotKeys = session.makeHotKeys(loop);
    EXPECT_EQ(hotKeys->registerChord(Platform::Desktop::KeyCode::space, ModifierFlag::option, [](bool) {}).status,
        HotKeyStatus::unavailable);
    auto workspace = session.makeWorkspace(loop);
    EXPECT_TRUE(dynamic_cast<WaylandWorkspace*>(workspace.get()));
    EXPECT_FALSE(workspace->canActivate());
    EXPECT_FALSE(workspace->canObserveActivation());
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_FALSE(workspace->activate({ 1, "XTerm", "xterm", 5 }));
}
