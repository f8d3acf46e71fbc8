#include <gtest/gtest.h>

#include "Platform/Desktop/ModifierTracker.h"
#include "Platform/Desktop/PasteShortcut.h"

using namespace Platform::Desktop;
using Type = InputEvent::Type;

TEST(ModifierTracker, bothSidesOfAModifierKeepTheSharedFlagUntilTheLastGoesUp)
{
    ModifierTracker tracker;
    EXPECT_EQ(tracker.key(KeyCode::rightCommand, true), (InputEvent { Type::flagsChanged, 54, 0x100000 | 0x10 }));
    EXPECT_EQ(tracker.key(KeyCode::command, true), (InputEvent { Type::flagsChanged, 55, 0x100000 | 0x10 | 0x8 }));
    EXPECT_EQ(tracker.key(KeyCode::rightCommand, false), (InputEvent { Type::flagsChanged, 54, 0x100000 | 0x8 }));
    EXPECT_EQ(tracker.key(KeyCode::c, true), (InputEvent { Type::keyDown, KeyCode::c, 0x100000 | 0x8 }));
    EXPECT_EQ(tracker.key(KeyCode::c, true, true), (InputEvent { Type::keyDown, KeyCode::c, 0x100000 | 0x8 }));
    EXPECT_EQ(tracker.key(KeyCode::c, false), (InputEvent { Type::keyUp, KeyCode::c, 0x100000 | 0x8 }));
    EXPECT_EQ(tracker.key(KeyCode::command, false), (InputEvent { Type::flagsChanged, 55, 0 }));
}

TEST(ModifierTracker, repeatsStrayReleasesAndCapsLockAreHandled)
{
    ModifierTracker tracker;
    EXPECT_EQ(tracker.key(KeyCode::rightControl, true), (InputEvent { Type::flagsChanged, 62, 0x40000 | 0x2000 }));
    EXPECT_EQ(tracker.key(KeyCode::rightControl, true, true), std::nullopt);
    // A release whose press happened before observation began changes nothing.
    EXPECT_EQ(tracker.key(KeyCode::shift, false), std::nullopt);
    EXPECT_EQ(
        tracker.key(KeyCode::capsLock, true), (InputEvent { Type::flagsChanged, 57, 0x40000 | 0x2000 | 0x10000 }));
    EXPECT_EQ(tracker.key(KeyCode::capsLock, false), std::nullopt);
    EXPECT_EQ(tracker.buttonDown(ModifierTracker::Button::right),
        (InputEvent { Type::rightMouseDown, 0, 0x40000 | 0x2000 | 0x10000 }));
    EXPECT_EQ(tracker.key(KeyCode::capsLock, true), (InputEvent { Type::flagsChanged, 57, 0x40000 | 0x2000 }));
    EXPECT_EQ(tracker.key(InputEvent::unmappedKey, true),
        (InputEvent { Type::keyDown, InputEvent::unmappedKey, 0x40000 | 0x2000 }));
    tracker.reset();
    EXPECT_EQ(tracker.scroll(), (InputEvent { Type::scrollWheel, 0, 0 }));
}

TEST(PasteShortcut, terminalsGetCtrlShiftVByWindowClass)
{
    EXPECT_EQ(PasteShortcut::forTarget(false), (PasteShortcut { KeyCode::v, ModifierFlag::control }));
    EXPECT_EQ(
        PasteShortcut::forTarget(true), (PasteShortcut { KeyCode::v, ModifierFlag::control | ModifierFlag::shift }));
    const std::pair<RunningApplication, bool> cases[] = {
        { { 1, "XTerm", "xterm", 1 }, true },
        { { 1, "URxvt", "urxvt", 1 }, true },
        { { 1, "Gnome-terminal", "gnome-terminal-server", 1 }, true },
        { { 1, "konsole", "konsole", 1 }, true },
        { { 1, "kitty", "kitty", 1 }, true },
        { { 1, "Alacritty", "Alacritty", 1 }, true },
        { { 1, "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", 1 }, true },
        { { 1, "foot", "foot", 1 }, true },
        { { 1, "Xfce4-terminal", "xfce4-terminal", 1 }, true },
        { { 1, "Tilix", "tilix", 1 }, true },
        { { 1, "firefox", "Navigator", 1 }, false },
        { { 1, "kate", "kate", 1 }, false },
        { { 1, "XTermish", "", 1 }, false },
        { { 1, "", "", 1 }, false },
    };
    for (const auto& [app, terminal] : cases)
        EXPECT_EQ(PasteShortcut::isTerminal(app), terminal) << app.bundleIdentifier;
}
