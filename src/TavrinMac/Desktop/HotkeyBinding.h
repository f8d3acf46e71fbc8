// HotkeyBinding.h - the key gesture that drives dictation: one modifier key alone, or a key chord.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

namespace TavrinMac {

struct HotkeyBinding {
    enum class Kind { modifier, chord };

    Kind kind = Kind::chord;
    // The stored virtual key code (KeyCodes.h).
    Platform::Desktop::VirtualKey keyCode = 0;
    // Device-independent modifier flags of a chord; always 0 for a modifier binding.
    Platform::Desktop::ModifierFlags modifiers = 0;

    // One modifier key pressed alone.
    static constexpr HotkeyBinding modifier(Platform::Desktop::VirtualKey keyCode)
    {
        return { Kind::modifier, keyCode, 0 };
    }
    // A key pressed with modifier keys.
    static constexpr HotkeyBinding chord(
        Platform::Desktop::VirtualKey keyCode, Platform::Desktop::ModifierFlags modifiers)
    {
        return { Kind::chord, keyCode, modifiers };
    }

    bool isModifier() const { return kind == Kind::modifier; }
    bool isChord() const { return kind == Kind::chord; }

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

} // namespace TavrinMac
