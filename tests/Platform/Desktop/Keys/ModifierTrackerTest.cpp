#include <gtest/gtest.h>

#include "Platform/Desktop/Keys/ModifierTracker.h"
#include "Platform/Desktop/Paste/PasteShortcut.h"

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

TEST(PasteShortcut, eachTerminalGetsItsOwnPasteKeyByWindowClass)
{
    const PasteShortcut ctrlV { KeyCode::v, ModifierFlag::control, PasteShortcut::Selection::clipboard };
    const PasteShortcut ctrlShiftV { KeyCode::v, ModifierFlag::control | ModifierFlag::shift,
        PasteShortcut::Selection::clipboard };
    const PasteShortcut shiftInsert { KeyCode::insert, ModifierFlag::shift, PasteShortcut::Selection::primary };
    EXPECT_EQ(PasteShortcut::standard(), ctrlV);
    EXPECT_EQ(PasteShortcut::terminal(), ctrlShiftV);
    EXPECT_EQ(PasteShortcut::primarySelection(), shiftInsert);

    struct Case {
        RunningApplication application;
        bool terminal;
        PasteShortcut shortcut;
    };
    const Case cases[] = {
        // A stock xterm binds nothing to Ctrl+Shift+V (the program gets ^V); Shift+Insert pastes PRIMARY.
        { { 1, "XTerm", "xterm", 1 }, true, shiftInsert },
        { { 1, "UXTerm", "uxterm", 1 }, true, shiftInsert },
        { { 1, "URxvt", "urxvt", 1 }, true, shiftInsert },
        { { 1, "st-256color", "st-256color", 1 }, true, shiftInsert },
        { { 1, "Gnome-terminal", "gnome-terminal-server", 1 }, true, ctrlShiftV },
        { { 1, "konsole", "konsole", 1 }, true, ctrlShiftV },
        { { 1, "kitty", "kitty", 1 }, true, ctrlShiftV },
        { { 1, "Alacritty", "Alacritty", 1 }, true, ctrlShiftV },
        { { 1, "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", 1 }, true, ctrlShiftV },
        { { 1, "foot", "foot", 1 }, true, ctrlShiftV },
        { { 1, "Xfce4-terminal", "xfce4-terminal", 1 }, true, ctrlShiftV },
        { { 1, "Tilix", "tilix", 1 }, true, ctrlShiftV },
        { { 1, "Terminator", "terminator", 1 }, true, ctrlShiftV },
        // The class decides before the instance name (xterm -name anything keeps its class).
        { { 1, "XTerm", "logs", 1 }, true, shiftInsert },
        { { 1, "", "xterm", 1 }, true, shiftInsert },
        { { 1, "firefox", "Navigator", 1 }, false, ctrlV },
        { { 1, "kate", "kate", 1 }, false, ctrlV },
        { { 1, "XTermish", "", 1 }, false, ctrlV },
        { { 1, "", "", 1 }, false, ctrlV },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application.bundleIdentifier + "/" + c.application.instanceName);
        EXPECT_EQ(PasteShortcut::isTerminal(c.application), c.terminal);
        const PasteShortcut shortcut = PasteShortcut::forApplication(c.application);
        EXPECT_EQ(shortcut, c.shortcut);
        // Ctrl with a letter and no Shift is a control character in a terminal (Ctrl+V: literal next).
        if (c.terminal) {
            EXPECT_FALSE((shortcut.modifiers & ModifierFlag::control) && !(shortcut.modifiers & ModifierFlag::shift));
        }
    }
    // Known by name only (the accessibility bus): its own key, else the common one.
    EXPECT_EQ(PasteShortcut::forTerminalNamed("xterm"), shiftInsert);
    EXPECT_EQ(PasteShortcut::forTerminalNamed("some-terminal"), ctrlShiftV);
    EXPECT_EQ(PasteShortcut::forTerminalClass("kate"), std::nullopt);
}
