#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/HotKeys/X11HotKeys.h"
#include "Platform/Desktop/Input/SecureInput.h"
#include "Platform/Desktop/Paste/X11KeyInjector.h"
#include "Platform/Desktop/Session/X11ErrorTrap.h"
#include "Support/Desktop/X11Rig.h"

#include <X11/keysym.h>

#include <vector>

using namespace Platform::Desktop;
using Platform::Async::ManualLoop;

namespace {

void optionSpace(X11KeyInjector& injector)
{
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::option, KeyDirection::down));
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::space, KeyDirection::down));
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::space, KeyDirection::up));
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::option, KeyDirection::up));
}

} // namespace

TEST(X11HotKeys, grabbedChordReportsPressAndReleaseAlsoWithCapsLockOn)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    ManualLoop loop;
    std::vector<bool> seen;
    X11HotKeys hotKeys(loop, rig.name());
    const HotKeyRegistration registration = hotKeys.registerChord(
        Platform::Desktop::KeyCode::space, ModifierFlag::option, [&](bool pressed) { seen.push_back(pressed); });
    ASSERT_EQ(registration.status, HotKeyStatus::registered);
    EXPECT_NE(registration.id, 0u);

    X11KeyInjector injector(rig.name());
    optionSpace(injector);
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return seen.size() >= 2; }, [&] { loop.runUntilIdle(); }));
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));

    // Caps Lock on: the lock variant of the grab catches the chord.
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::capsLock, KeyDirection::down));
    ASSERT_TRUE(injector.postKey(Platform::Desktop::KeyCode::capsLock, KeyDirection::up));
    optionSpace(injector);
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return seen.size() >= 4; }, [&] { loop.runUntilIdle(); }));
    EXPECT_EQ(seen, (std::vector<bool> { true, false, true, false }));

    // Space alone is not the chord.
    ASSERT_TRUE(injector.postKeystroke(Platform::Desktop::KeyCode::space, 0));
    XSync(rig.display(), False);
    hotKeys.unregisterChord(registration.id); // one round trip behind the keys
    loop.runUntilIdle();
    EXPECT_EQ(seen.size(), 4u);
}

TEST(X11HotKeys, chordHeldByAnotherClientIsAConflictAndReleasedChordsCanBeTaken)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    ManualLoop loop;
    Display* other = rig.display();
    const ::KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    X11HotKeys hotKeys(loop, rig.name());
    EXPECT_EQ(
        hotKeys
            .registerChord(Platform::Desktop::KeyCode::space, ModifierFlag::control | ModifierFlag::shift, [](bool) {})
            .status,
        HotKeyStatus::conflict);

    // Ours: the other client cannot take it; released: it can.
    const HotKeyRegistration f5 = hotKeys.registerChord(Platform::Desktop::KeyCode::f5, 0, [](bool) {});
    ASSERT_EQ(f5.status, HotKeyStatus::registered);
    const ::KeyCode f5Code = XKeysymToKeycode(other, XK_F5);
    X11ErrorTrap trap(other);
    XGrabKey(other, f5Code, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    EXPECT_EQ(trap.sync(), BadAccess);
    hotKeys.unregisterChord(f5.id);
    XGrabKey(other, f5Code, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    EXPECT_EQ(trap.sync(), 0);
}

TEST(X11HotKeys, rejectsWhatCannotBeGrabbed)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    ManualLoop loop;
    X11HotKeys hotKeys(loop, rig.name());
    EXPECT_EQ(hotKeys.registerChord(Platform::Desktop::KeyCode::function, ModifierFlag::shift, [](bool) {}).status,
        HotKeyStatus::unsupported);
    EXPECT_EQ(hotKeys.registerChord(Platform::Desktop::KeyCode::space, ModifierFlag::function, [](bool) {}).status,
        HotKeyStatus::unsupported);
    X11HotKeys noDisplay(loop, ":none-such");
    EXPECT_FALSE(noDisplay.isConnected());
    EXPECT_EQ(noDisplay.registerChord(Platform::Desktop::KeyCode::space, ModifierFlag::option, [](bool) {}).status,
        HotKeyStatus::unavailable);
}

TEST(SecureInput, anotherClientsKeyboardGrabIsSecureInput)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    EXPECT_FALSE(SecureInput::isActiveOnX11(rig.name()));
    // A password prompt grabbing the keyboard.
    ASSERT_EQ(XGrabKeyboard(
                  rig.display(), DefaultRootWindow(rig.display()), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(rig.display(), False);
    EXPECT_TRUE(SecureInput::isActiveOnX11(rig.name()));
    XUngrabKeyboard(rig.display(), CurrentTime);
    XSync(rig.display(), False);
    EXPECT_FALSE(SecureInput::isActiveOnX11(rig.name()));
    EXPECT_FALSE(SecureInput::isActiveOnX11(":none-such"));
}
