// KeyCodes.h - the stored, logical key codes and modifier flags that bindings and pastes use.
//
// These values are what preferences hold and what the hotkey code compares; the Desktop backends
// translate them to X11 keysyms and evdev codes (Keyboard.h). Fn has a code and a flag so stored
// values can be recognised and rejected, but no backend maps it.
#pragma once

#include <cstdint>

namespace Platform::Desktop {

using VirtualKey = std::uint16_t;
using ModifierFlags = std::uint64_t;

namespace KeyCode {
    inline constexpr VirtualKey a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9;
    inline constexpr VirtualKey b = 11, q = 12, w = 13, e = 14, r = 15, y = 16, t = 17;
    inline constexpr VirtualKey digit1 = 18, digit2 = 19, digit3 = 20, digit4 = 21, digit6 = 22, digit5 = 23;
    inline constexpr VirtualKey equal = 24, digit9 = 25, digit7 = 26, minus = 27, digit8 = 28, digit0 = 29;
    inline constexpr VirtualKey rightBracket = 30, o = 31, u = 32, leftBracket = 33, i = 34, p = 35;
    inline constexpr VirtualKey returnKey = 36, l = 37, j = 38, quote = 39, k = 40, semicolon = 41;
    inline constexpr VirtualKey backslash = 42, comma = 43, slash = 44, n = 45, m = 46, period = 47;
    inline constexpr VirtualKey tab = 48, space = 49, grave = 50, deleteKey = 51, escape = 53;
    inline constexpr VirtualKey rightCommand = 54, command = 55, shift = 56, capsLock = 57, option = 58;
    inline constexpr VirtualKey control = 59, rightShift = 60, rightOption = 61, rightControl = 62;
    inline constexpr VirtualKey function = 63;
    inline constexpr VirtualKey f1 = 122, f2 = 120, f3 = 99, f4 = 118, f5 = 96, f6 = 97, f7 = 98, f8 = 100;
    inline constexpr VirtualKey f9 = 101, f10 = 109, f11 = 103, f12 = 111, f13 = 105, f14 = 107, f15 = 113;
    inline constexpr VirtualKey f16 = 106, f17 = 64, f18 = 79, f19 = 80, f20 = 90;
    // Insert sits where the other keyboards have Help: one code for both.
    inline constexpr VirtualKey insert = 114, home = 115, pageUp = 116, forwardDelete = 117, end = 119;
    inline constexpr VirtualKey pageDown = 121, leftArrow = 123, rightArrow = 124, downArrow = 125, upArrow = 126;
    inline constexpr VirtualKey keypadDecimal = 65, keypadMultiply = 67, keypadPlus = 69, keypadClear = 71;
    inline constexpr VirtualKey keypadDivide = 75, keypadEnter = 76, keypadMinus = 78, keypadEquals = 81;
    inline constexpr VirtualKey keypad0 = 82, keypad1 = 83, keypad2 = 84, keypad3 = 85, keypad4 = 86;
    inline constexpr VirtualKey keypad5 = 87, keypad6 = 88, keypad7 = 89, keypad8 = 91, keypad9 = 92;
} // namespace KeyCode

namespace ModifierFlag {
    // Device-independent flags.
    inline constexpr ModifierFlags capsLock = 0x10000;
    inline constexpr ModifierFlags shift = 0x20000;
    inline constexpr ModifierFlags control = 0x40000;
    inline constexpr ModifierFlags option = 0x80000;
    inline constexpr ModifierFlags command = 0x100000;
    inline constexpr ModifierFlags function = 0x800000;
    inline constexpr ModifierFlags deviceIndependentMask = 0xFFFF0000;

    // Per-side bits, set while that physical key is down.
    inline constexpr ModifierFlags leftControlDevice = 0x1;
    inline constexpr ModifierFlags leftShiftDevice = 0x2;
    inline constexpr ModifierFlags rightShiftDevice = 0x4;
    inline constexpr ModifierFlags leftCommandDevice = 0x8;
    inline constexpr ModifierFlags rightCommandDevice = 0x10;
    inline constexpr ModifierFlags leftOptionDevice = 0x20;
    inline constexpr ModifierFlags rightOptionDevice = 0x40;
    inline constexpr ModifierFlags rightControlDevice = 0x2000;
} // namespace ModifierFlag

} // namespace Platform::Desktop
