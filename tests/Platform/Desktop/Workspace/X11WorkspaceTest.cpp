#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"
#include "Support/Desktop/X11Rig.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <vector>

using namespace Platform::Desktop;
using Platform::Async::ManualLoop;

namespace {

// A top-level window as an application would map it, with WM_CLASS and _NET_WM_PID.
Window makeAppWindow(Display* display, const char* instance, const char* className, long pid)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XClassHint hint { const_cast<char*>(instance), const_cast<char*>(className) };
    XSetClassHint(display, window, &hint);
    if (pid != 0)
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// What an EWMH window manager does when a window becomes active.
void setActiveWindow(Display* display, Window window)
{
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
        32, PropModeReplace, reinterpret_cast<unsigned char*>(&window), 1);
    XSync(display, False);
}

} // namespace

TEST(X11Workspace, frontmostApplicationAndActivationsFollowTheActiveWindowProperty)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    Display* wm = rig.display();
    const Window xterm = makeAppWindow(wm, "xterm", "XTerm", 4242);
    const Window editor = makeAppWindow(wm, "kate", "kate", 4343);
    setActiveWindow(wm, xterm);

    ManualLoop loop;
    X11Workspace workspace(loop, rig.name());
    EXPECT_TRUE(workspace.canObserveActivation());
    const RunningApplication expected { 4242, "XTerm", "xterm", xterm };
    EXPECT_EQ(workspace.frontmostApplication(), expected);
    EXPECT_TRUE(workspace.isActive(expected));

    std::vector<RunningApplication> activations;
    workspace.setOnActivation([&](const RunningApplication& app) { activations.push_back(app); });
    setActiveWindow(wm, editor);
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return !activations.empty(); }, [&] { loop.runUntilIdle(); }));
    EXPECT_EQ(activations.front(), (RunningApplication { 4343, "kate", "kate", editor }));
    EXPECT_FALSE(workspace.isActive(expected));

    workspace.setOnActivation({});
    setActiveWindow(wm, xterm);
    XSync(wm, False);
    loop.runUntilIdle();
    EXPECT_EQ(activations.size(), 1u);
}

TEST(X11Workspace, activationAsksTheWindowManagerWhenThereIsOne)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    Display* wm = rig.display();
    const Window target = makeAppWindow(wm, "xterm", "XTerm", 4242);
    setActiveWindow(wm, None);
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);

    ManualLoop loop;
    X11Workspace workspace(loop, rig.name());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    ASSERT_TRUE(workspace.activate({ 4242, "XTerm", "xterm", target }));

    const Atom active = XInternAtom(wm, "_NET_ACTIVE_WINDOW", False);
    bool asked = false;
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return asked; },
        [&] {
            while (XPending(wm)) {
                XEvent event;
                XNextEvent(wm, &event);
                asked = asked
                    || (event.type == ClientMessage && event.xclient.message_type == active
                        && event.xclient.window == target && event.xclient.data.l[0] == 2);
            }
        }));
}

TEST(X11Workspace, withoutAWindowManagerTheFocusStandsInAndActivationFocuses)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    Display* user = rig.display();
    const Window target = makeAppWindow(user, "URxvt", "URxvt", 0);
    Window child = XCreateSimpleWindow(user, target, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(user, child);
    XSync(user, False);

    ManualLoop loop;
    X11Workspace workspace(loop, rig.name());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt); // focus is PointerRoot
    const RunningApplication app { 0, "URxvt", "URxvt", target };
    ASSERT_TRUE(workspace.activate(app));
    EXPECT_EQ(workspace.frontmostApplication(), app);

    // Focus on a child window still names the top-level application.
    XSetInputFocus(user, child, RevertToParent, CurrentTime);
    XSync(user, False);
    EXPECT_EQ(workspace.frontmostApplication(), app);
    EXPECT_FALSE(workspace.isTerminated(app));
    XDestroyWindow(user, target);
    XSync(user, False);
    EXPECT_TRUE(workspace.isTerminated(app));
    EXPECT_FALSE(workspace.activate(app));
}

TEST(X11Workspace, processLivenessDecidesTermination)
{
    ManualLoop loop;
    X11Workspace workspace(loop, ":none-such");
    EXPECT_FALSE(workspace.canActivate());
    EXPECT_FALSE(workspace.isTerminated({ Workspace::currentProcessIdentifier(), "", "", 0 }));
    Tavrin::Testing::TestProcess done({ "true" });
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return done.hasExited(); }, [] {}));
    EXPECT_TRUE(workspace.isTerminated({ 999999999, "", "", 0 }));
}
