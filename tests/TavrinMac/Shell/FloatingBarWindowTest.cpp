/*
 * Checks when the floating bar's panel is made, placed, faded, resized and closed, with fakes for
 * the screens, the settings and the panel and a loop whose time moves only by hand. A show makes a
 * panel or takes back one that is fading out; a hide or a dismissal that falls due starts a 0.3 s
 * fade, and the panel closes when it ends. Rectangles are x, y, width and height with y growing
 * downwards, so the bottom edge is y plus height.
 */
#include "TavrinMac/Shell/FloatingBarWindow.h"

#include "Platform/Async/ManualLoop.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeFloatingBarPanel.h"
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace TavrinMac;
using std::chrono::milliseconds;

namespace {

// The bar is declared last, so it is destroyed while the loop, screens, settings and factory it
// was given still exist.
struct BarRig {
    Platform::Async::ManualLoop loop;
    FakeScreenInfo screens;
    FakeAccessibilitySettings accessibility;
    FakePanelFactory panels;
    std::shared_ptr<FloatingBarWindow> bar;

    BarRig()
    {
        // A 1280 x 800 display with a 30 px panel at the top; a second one to its right.
        screens.displays = { Screen { "left", { 0, 0, 1280, 800 }, { 0, 30, 1280, 770 }, 1 },
            Screen { "right", { 1280, 0, 1920, 1080 }, { 1280, 0, 1920, 1040 }, 2 } };
        // The pointer picks the display; this point lies in the left one.
        screens.pointer = { 400, 400 };
        bar = FloatingBarWindow::create({ loop, screens, accessibility, panels.factory() });
    }
    // Counts the closed panels as well, since the factory's list keeps them; tests read a panel's
    // record after the bar has let it go.
    std::size_t made() const { return panels.made->size(); }
    FakeFloatingBarPanel& panel(std::size_t index = 0) const { return *panels.made->at(index); }
};

} // namespace

TEST(FloatingBarWindow, twoShowsMakeOnePanelCentredTwentyFourAboveTheUsableBottom)
{
    BarRig rig;
    rig.bar->show(nullptr);
    rig.bar->show(nullptr);
    ASSERT_EQ(rig.made(), 1u);
    // The usable area is 1280 wide and ends at 30 + 770 = 800: x is 640 - 80 = 560 and y is 800 -
    // 24 - 44 = 732.
    EXPECT_EQ(rig.panel().frame(), (Rect { 560, 800 - 24 - 44, 160, 44 }));
    EXPECT_EQ(rig.panel().orderedFront, 1);
    EXPECT_EQ(rig.panel().opacity, 0);
    EXPECT_EQ(rig.panel().fading, (FakeFloatingBarPanel::Fade { 1, milliseconds(200) }));

    rig.screens.pointer = { 2000, 10 };
    rig.bar->hide();
    // The fade-out has to end first, or the next show would take back the old panel on the old
    // screen.
    rig.loop.advance(0.3);
    rig.bar->show(nullptr);
    ASSERT_EQ(rig.made(), 2u) << "a closed panel is never shown again";
    EXPECT_EQ(rig.panel(1).frame(), (Rect { 1280 + 960 - 80, 1040 - 24 - 44, 160, 44 })) << "the pointer's screen";
}

TEST(FloatingBarWindow, withoutAnyScreenANewPanelStaysAtTheOrigin)
{
    BarRig rig;
    rig.screens.displays.clear();
    rig.bar->show(nullptr);
    EXPECT_EQ(rig.panel().frame(), (Rect { 0, 0, 160, 44 }));
}

TEST(FloatingBarWindow, dismissalsHideAfterTheirDelayAndShowCancelsThem)
{
    BarRig rig;
    rig.bar->show(nullptr);
    rig.bar->scheduleDismiss(6);
    // The later call replaces the earlier one even though it is the shorter of the two.
    rig.bar->scheduleDismiss(3);
    rig.loop.advance(2.99);
    EXPECT_FALSE(rig.bar->isFadingOut());
    rig.loop.advance(0.01);
    EXPECT_TRUE(rig.bar->isFadingOut()) << "only the second delay counts";
    EXPECT_EQ(rig.panel().fading, (FakeFloatingBarPanel::Fade { 0, milliseconds(300) }));
    rig.loop.advance(0.3);
    EXPECT_EQ(rig.bar->panel(), nullptr);
    EXPECT_EQ(rig.panel().closed, 1);
    // This runs past the 6 s of the replaced dismissal, which must not close the panel a second
    // time.
    rig.loop.advance(10.0);
    EXPECT_EQ(rig.panel().closed, 1);

    rig.bar->show(nullptr);
    rig.bar->scheduleDismiss(3);
    rig.loop.advance(2.0);
    rig.bar->show(nullptr);
    EXPECT_FALSE(rig.bar->hasPendingDismissal());
    rig.loop.advance(10.0);
    EXPECT_NE(rig.bar->panel(), nullptr) << "the bar stays until the next hide or dismissal";
}

TEST(FloatingBarWindow, aDismissalWhileHiddenFindsNothingToHide)
{
    BarRig rig;
    rig.bar->scheduleDismiss(1);
    rig.loop.advance(2.0);
    EXPECT_EQ(rig.made(), 0u);
    EXPECT_FALSE(rig.bar->hasPendingDismissal()) << "hide() cleared the task that called it";
}

TEST(FloatingBarWindow, oddDismissalDelaysBecomeZeroOrADay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain test for a negative delay would let it
    // through. The loop runs without moving time, which shows that the delay became zero.
    for (double delay : { nan, -5.0, -infinity }) {
        BarRig rig;
        rig.bar->show(nullptr);
        rig.bar->scheduleDismiss(delay);
        rig.loop.runUntilIdle();
        EXPECT_TRUE(rig.bar->isFadingOut()) << delay;
    }
    // Neither value fits an integer count of clock ticks. The limit is a day: still shown at 86399
    // s, fading at 86400 s.
    for (double delay : { infinity, 1e300 }) {
        BarRig rig;
        rig.bar->show(nullptr);
        rig.bar->scheduleDismiss(delay);
        rig.loop.advance(86399.0);
        EXPECT_FALSE(rig.bar->isFadingOut()) << delay;
        rig.loop.advance(1.0);
        EXPECT_TRUE(rig.bar->isFadingOut()) << delay;
    }
}

// Cancel, then a new dictation within 0.3 s: the bar must stay for the recording.
TEST(FloatingBarWindow, showDuringTheFadeOutKeepsTheSamePanelOpaque)
{
    BarRig rig;
    rig.bar->show(nullptr);
    rig.loop.advance(0.5);
    rig.bar->hide();
    // A third of the fade-out has passed, so the panel is still there to be kept.
    rig.loop.advance(0.1);
    rig.bar->show(nullptr);
    EXPECT_EQ(rig.panel().opacity, 1);
    EXPECT_EQ(rig.panel().fading, std::nullopt) << "the fade-out was stopped";
    // This passes the moment at which the stopped fade-out would have closed the panel.
    rig.loop.advance(1.0);
    ASSERT_EQ(rig.made(), 1u);
    EXPECT_EQ(rig.panel().closed, 0) << "the stale fade completion closes nothing";
    EXPECT_EQ(rig.bar->panel().get(), &rig.panel());
    rig.bar->hide();
    rig.loop.advance(0.3);
    EXPECT_EQ(rig.panel().closed, 1) << "a later hide still closes it";
    EXPECT_EQ(rig.bar->panel(), nullptr);
}

TEST(FloatingBarWindow, resizingKeepsTheCentreAndBottomAndHonoursReduceMotion)
{
    BarRig rig;
    rig.bar->setExpanded(true);
    EXPECT_TRUE(rig.bar->isExpanded()) << "while hidden only the flag changes";
    rig.bar->show(nullptr);
    EXPECT_FALSE(rig.bar->isExpanded()) << "show() makes a compact bar";
    FakeFloatingBarPanel& panel = rig.panel();
    // The user has moved the bar, so later sizes must start from the panel's present frame and not
    // from where it was first placed.
    panel.drag({ 300, 500, 160, 44 });
    const std::size_t changes = panel.frameChanges.size();
    rig.bar->setExpanded(false);
    EXPECT_EQ(panel.frameChanges.size(), changes) << "the same size changes nothing";

    // The centre stays at 300 + 80 = 380, so x is 380 - 150 = 230; the bottom stays at 544, so y
    // is 544 - 80 = 464.
    rig.bar->setExpanded(true);
    EXPECT_EQ(
        panel.frameChanges.back(), (FakeFloatingBarPanel::FrameChange { { 230, 464, 300, 80 }, milliseconds(250) }));
    // The setting is read at each resize: the same panel that was just animated now changes at
    // once.
    rig.accessibility.setReduceMotion(true);
    rig.bar->setExpanded(false);
    EXPECT_EQ(
        panel.frameChanges.back(), (FakeFloatingBarPanel::FrameChange { { 300, 500, 160, 44 }, milliseconds(0) }));
}

TEST(FloatingBarWindow, anExpandingBarStaysInsideTheUsableAreaLeftAndBottomWinning)
{
    struct Case {
        Rect dragged;
        Rect expanded;
    };
    // The first bar has its centre at 50 and would start at 50 - 150 = -100, so it is moved to 0.
    // The last has its bottom at 834 and is lifted to 800, which gives y = 720.
    const std::vector<Case> cases {
        { { -30, 400, 160, 44 }, { 0, 364, 300, 80 } }, // past the left edge
        { { 1200, 400, 160, 44 }, { 980, 364, 300, 80 } }, // near the right edge
        { { 500, 20, 160, 44 }, { 430, 30, 300, 80 } }, // under the top panel
        { { 500, 790, 160, 44 }, { 430, 720, 300, 80 } }, // below the usable bottom
    };
    for (const Case& c : cases) {
        BarRig rig;
        rig.bar->show(nullptr);
        rig.panel().drag(c.dragged);
        rig.bar->setExpanded(true);
        EXPECT_EQ(rig.panel().frame(), c.expanded);
    }
    // A usable area smaller than the bar: the left and the bottom edge win.
    BarRig rig;
    // A bar of 300 x 80 cannot fit 200 x 60. It starts at x = 10 and runs over on the right; its
    // bottom is at 5 + 60 = 65, so its top is at -15.
    rig.screens.displays = { Screen { "tiny", { 0, 0, 200, 60 }, { 10, 5, 200, 60 }, 1 } };
    rig.screens.pointer = { 50, 30 };
    rig.bar->show(nullptr);
    rig.bar->setExpanded(true);
    EXPECT_EQ(rig.panel().frame().x, 10);
    EXPECT_EQ(rig.panel().frame().maxY(), 65);
}

TEST(FloatingBarWindow, theContentsSizeWishReachesTheBarOnlyWhileItExists)
{
    BarRig rig;
    rig.bar->show(nullptr);
    rig.panel().content.onExpansionChange(true);
    EXPECT_TRUE(rig.bar->isExpanded());
    EXPECT_EQ(rig.panel().frame().size(), FloatingBarWindow::expandedSize);
    // The copy outlives the bar, as a callback held by the content could, so it must neither keep
    // the bar alive nor reach into it afterwards.
    std::function<void(bool)> callback = rig.panel().content.onExpansionChange;
    rig.bar.reset();
    callback(false); // the bar is gone: nothing happens
    rig.loop.advance(1.0);
}
