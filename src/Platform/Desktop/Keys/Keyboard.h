// Keyboard.h - translation between the stored key codes and modifier flags and what Linux uses.
//
// Letters, digits and punctuation map by position on the US layout (evdev codes are positional);
// their keysym is the unshifted US keysym. Modifiers map per side: Command <-> Super, Option <-> Alt,
// Control <-> Ctrl, Shift <-> Shift. Fn has no mapping. All functions are pure and thread-safe.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace Platform::Desktop {

class Keyboard {
public:
    // The X11 / xkbcommon keysym of a key; none for keys without a mapping (Fn among them).
    static std::optional<std::uint32_t> keysym(VirtualKey key);
    // The key producing `keysym` (either case of a letter; Meta and ISO_Level3_Shift count as Alt);
    // none for keysyms we do not map.
    static std::optional<VirtualKey> keyForKeysym(std::uint32_t keysym);
    // The Linux input-event code (KEY_*) of a key, as a uinput device sends it.
    static std::optional<std::uint16_t> evdevCode(VirtualKey key);
    static std::optional<VirtualKey> keyForEvdevCode(std::uint16_t code);

    // For a modifier key, its device-independent flag (Command for both Command keys); else 0.
    static ModifierFlags modifierFlag(VirtualKey key);
    // For a modifier key, the per-side bit that is set while it is down; 0 for other keys, Caps Lock
    // and Fn.
    static ModifierFlags deviceFlagBit(VirtualKey key);
    static bool isModifierKey(VirtualKey key);

    // Shift, Control, Option and Command: the flags a Linux chord can carry.
    static constexpr ModifierFlags supportedModifiers
        = ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
    // True when `flags` holds no device-independent flag outside supportedModifiers (per-side bits
    // are ignored).
    static bool hasOnlySupportedModifiers(ModifierFlags flags);

    // Every key with a mapping, in table order.
    static std::span<const VirtualKey> mappedKeys();
};

} // namespace Platform::Desktop
