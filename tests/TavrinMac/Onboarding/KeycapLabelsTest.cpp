/*
 * Checks how a hotkey binding turns into the texts of its keycaps, first for whole bindings and
 * then for single key codes, with a null second argument throughout.
 */
#include "TavrinMac/Onboarding/KeycapLabels.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
namespace Flag = Platform::Desktop::ModifierFlag;
namespace Key = Platform::Desktop::KeyCode;

TEST(KeycapLabels, NamesEachCapOfABindingInTheFixedModifierOrder)
{
    struct Case {
        HotkeyBinding binding;
        std::vector<std::string> labels;
    };
    // The order of the flags in the mask does not matter: command, shift, option and control still
    // give Ctrl, Alt, Shift, Super, then the key. The function flag adds no cap, so code 122 with
    // it gives just F1.
    const std::vector<Case> cases {
        { HotkeyBinding::modifier(Key::rightCommand), { "Right Super" } },
        { HotkeyBinding::modifier(77), { "Key 77" } },
        { HotkeyBinding::chord(Key::space, Flag::option), { "Alt", "Space" } },
        { HotkeyBinding::chord(96, Flag::control | Flag::shift), { "Ctrl", "Shift", "F5" } },
        { HotkeyBinding::chord(Key::returnKey, Flag::command | Flag::shift | Flag::option | Flag::control),
            { "Ctrl", "Alt", "Shift", "Super", "Return" } },
        { HotkeyBinding::chord(122, Flag::function), { "F1" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(keycapLabels(c.binding, nullptr), c.labels);
}

TEST(KeycapLabels, NamesKeysByFixedNamesOrKeyAndTheCode)
{
    // A code without a fixed name falls back to its number, so 0 becomes "Key 0".
    const std::vector<std::pair<Platform::Desktop::VirtualKey, std::string>> cases {
        { Key::returnKey, "Return" },
        { Key::tab, "Tab" },
        { Key::deleteKey, "Backspace" },
        { Key::escape, "Esc" },
        { Key::leftArrow, "←" },
        { 90, "F20" },
        { 0, "Key 0" },
    };
    for (const auto& [code, label] : cases)
        EXPECT_EQ(keycapKeyLabel(code, nullptr), label) << code;
}
