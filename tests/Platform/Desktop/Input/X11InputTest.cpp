#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Input/X11InputObserver.h"
#include "Platform/Desktop/Paste/X11KeyInjector.h"
#include "Platform/Desktop/QueueLoop.h"
#include "Support/Desktop/X11Rig.h"

#include <X11/extensions/XTest.h>

#include <vector>

using namespace Platform::Desktop;
using Platform::Async::ManualLoop;
using Type = InputEvent::Type;

namespace {

struct Observed {
    ManualLoop loop;
    std::vector<InputEvent> events;
    bool waitFor(std::size_t count)
    {
        return Tavrin::Testing::pumpUntil([&] { return events.size() >= count; }, [&] { loop.runUntilIdle(); });
    }
};

} // namespace

TEST(X11Input, rightSuperPressAndReleaseCarryTheRightSideBits)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    Observed observed;
    X11InputObserver observer(observed.loop, rig.name());
    ASSERT_TRUE(observer.start([&](const InputEvent& e) { observed.events.push_back(e); }));
    X11KeyInjector injector(rig.name());
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::rightCommand, KeyDirection::down));
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::rightCommand, KeyDirection::up));
    ASSERT_TRUE(observed.waitFor(2));
    ASSERT_EQ(observed.events.size(), 2u);
    EXPECT_EQ(observed.events[0],
        (InputEvent { Type::flagsChanged, Platform::Desktop::KeyCode::rightCommand,
            ModifierFlag::command | ModifierFlag::rightCommandDevice }));
    EXPECT_EQ(observed.events[1], (InputEvent { Type::flagsChanged, Platform::Desktop::KeyCode::rightCommand, 0 }));
}

TEST(X11Input, keystrokesClicksAndScrollsAreObservedInOrder)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    Observed observed;
    X11InputObserver observer(observed.loop, rig.name());
    ASSERT_TRUE(observer.start([&](const InputEvent& e) { observed.events.push_back(e); }));
    X11KeyInjector injector(rig.name());
    ASSERT_TRUE(injector.postKeystroke(Platform::Desktop::KeyCode::v, ModifierFlag::control));
    // The buttons go through another connection; the server may serve it first unless the keys are in.
    ASSERT_TRUE(observed.waitFor(4));
    XTestFakeButtonEvent(rig.display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(rig.display(), 1, False, CurrentTime);
    XTestFakeButtonEvent(rig.display(), 3, True, CurrentTime);
    XTestFakeButtonEvent(rig.display(), 3, False, CurrentTime);
    XTestFakeButtonEvent(rig.display(), 4, True, CurrentTime);
    XTestFakeButtonEvent(rig.display(), 4, False, CurrentTime);
    XFlush(rig.display());
    ASSERT_TRUE(observed.waitFor(7));
    const ModifierFlags ctrl = ModifierFlag::control | ModifierFlag::leftControlDevice;
    const std::vector<InputEvent> expected = {
        { Type::flagsChanged, Platform::Desktop::KeyCode::control, ctrl },
        { Type::keyDown, Platform::Desktop::KeyCode::v, ctrl },
        { Type::keyUp, Platform::Desktop::KeyCode::v, ctrl },
        { Type::flagsChanged, Platform::Desktop::KeyCode::control, 0 },
        { Type::leftMouseDown, 0, 0 },
        { Type::rightMouseDown, 0, 0 },
        { Type::scrollWheel, 0, 0 },
    };
    EXPECT_EQ(observed.events, expected);
}

TEST(X11Input, nothingIsDeliveredAfterStopEvenWhenAlreadyPosted)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    Tavrin::Testing::QueueLoop loop;
    int calls = 0;
    X11InputObserver observer(loop, rig.name());
    ASSERT_TRUE(observer.start([&](const InputEvent&) { ++calls; }));
    X11KeyInjector injector(rig.name());
    ASSERT_TRUE(injector.postKeystroke(Platform::Desktop::KeyCode::a, 0));
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return loop.pending() >= 2; }, [] {}));
    observer.stop();
    EXPECT_FALSE(observer.isRunning());
    loop.runAll();
    EXPECT_EQ(calls, 0);
}

TEST(X11Input, failsToStartWithoutADisplay)
{
    ManualLoop loop;
    X11InputObserver observer(loop, ":none-such");
    EXPECT_FALSE(observer.start([](const InputEvent&) {}));
    EXPECT_FALSE(observer.isRunning());
    X11KeyInjector injector(":none-such");
    EXPECT_FALSE(injector.postKey(Platform::Desktop::KeyCode::v, KeyDirection::down));
}
