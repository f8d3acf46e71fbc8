// QtScreenInfoTest.cpp - the screens through Qt on a private Xvfb: its geometry, and the screen of a
// pointer moved with XTest.
#include "TavrinMac/ShellQt/QtScreenInfo.h"

#include "Support/Desktop/XvfbRig.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace TavrinMac;

TEST(QtScreenInfo, seesTheDisplaysGeometryAndWhereXTestMovedThePointer)
{
    Tavrin::Testing::XvfbRig xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "screen-test";
    char* argv[] = { name, nullptr };
    QGuiApplication application(argc, argv);
    QtScreenInfo info;

    const std::vector<TavrinMac::Screen> screens = info.screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect { 0, 0, 1280, 800 }));
    EXPECT_EQ(screens[0].visibleFrame, (Rect { 0, 0, 1280, 800 })) << "no panels on a bare server";
    EXPECT_EQ(screens[0].scale, 1.0);
    ASSERT_TRUE(info.mainScreen());
    EXPECT_EQ(info.mainScreen()->frame, screens[0].frame);

    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(xvfb.display().c_str()), XCloseDisplay);
    ASSERT_TRUE(display);
    XTestFakeMotionEvent(display.get(), -1, 300, 200, CurrentTime);
    XSync(display.get(), False);
    EXPECT_EQ(info.pointerLocation(), (Point { 300, 200 }));
    const std::optional<TavrinMac::Screen> under = screenUnderMouse(info);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->name, screens[0].name);
}
