#include "TavrinMac/Views/HotkeyLabels.h"

#include "Platform/Desktop/Keys/KeyboardLayout.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Platform::Desktop;

TEST(HotkeyLabels, namesSingleKeysAndChordsInTheDesktopsWords)
{
    const auto us = KeyboardLayout::fromNames("us");
    const auto german = KeyboardLayout::fromNames("de");
    ASSERT_TRUE(us && german);
    const struct {
        HotkeyBinding binding;
        const KeyboardLayout* layout;
        const char* expected;
    } cases[] = {
        { HotkeyBinding::modifier(KeyCode::rightCommand), nullptr, "Right Super" },
        { HotkeyBinding::modifier(KeyCode::command), nullptr, "Left Super" },
        { HotkeyBinding::modifier(KeyCode::rightOption), nullptr, "Right Alt" },
        { HotkeyBinding::modifier(KeyCode::control), nullptr, "Left Ctrl" },
        { HotkeyBinding::modifier(KeyCode::function), nullptr, "Fn" },
        { HotkeyBinding::modifier(KeyCode::capsLock), nullptr, "Key 57" },
        { HotkeyBinding::chord(KeyCode::k, ModifierFlag::control | ModifierFlag::option), us.get(), "Ctrl+Alt+K" },
        { HotkeyBinding::chord(KeyCode::space, ModifierFlag::option), us.get(), "Alt+Space" },
        // Modifiers always read Ctrl, Alt, Shift, Super; Fn has no name in a chord.
        { HotkeyBinding::chord(KeyCode::f5,
              ModifierFlag::command | ModifierFlag::shift | ModifierFlag::control | ModifierFlag::function),
            us.get(), "Ctrl+Shift+Super+F5" },
        { HotkeyBinding::chord(KeyCode::escape, ModifierFlag::control), us.get(), "Ctrl+Esc" },
        { HotkeyBinding::chord(KeyCode::returnKey, ModifierFlag::control), us.get(), "Ctrl+Return" },
        { HotkeyBinding::chord(KeyCode::deleteKey, ModifierFlag::control), us.get(), "Ctrl+Backspace" },
        { HotkeyBinding::chord(KeyCode::tab, ModifierFlag::control), us.get(), "Ctrl+Tab" },
        { HotkeyBinding::chord(KeyCode::upArrow, ModifierFlag::control), us.get(), "Ctrl+↑" },
        { HotkeyBinding::chord(KeyCode::f20, 0), nullptr, "F20" },
        { HotkeyBinding::chord(KeyCode::f13, 0), nullptr, "F13" },
        // Printing keys follow the layout: the US Z key types Y on a German keyboard.
        { HotkeyBinding::chord(KeyCode::z, ModifierFlag::control), german.get(), "Ctrl+Y" },
        // Without a layout a printing key is "Key" and its code, without a blank.
        { HotkeyBinding::chord(KeyCode::keypadEquals, ModifierFlag::control), nullptr, "Ctrl+Key81" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(HotkeyLabels::bindingLabel(c.binding, c.layout), c.expected);
    }
}

TEST(HotkeyLabels, functionKeysAreNumberedInTheServicesOrderAndOtherKeysReadFQuestionMark)
{
    EXPECT_EQ(HotkeyLabels::functionKeyLabel(KeyCode::f1), "F1");
    EXPECT_EQ(HotkeyLabels::functionKeyLabel(KeyCode::f12), "F12");
    EXPECT_EQ(HotkeyLabels::functionKeyLabel(KeyCode::f20), "F20");
    EXPECT_EQ(HotkeyLabels::functionKeyLabel(KeyCode::k), "F?");
}
