// Keyboard.cpp - the key table.
#include "Platform/Desktop/Keys/Keyboard.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

namespace Platform::Desktop {
namespace {

    struct Row {
        VirtualKey key;
        std::uint16_t evdev;
        std::uint32_t keysym;
    };

    namespace K = KeyCode;

    constexpr Row table[] = {
        { K::a, KEY_A, XKB_KEY_a },
        { K::b, KEY_B, XKB_KEY_b },
        { K::c, KEY_C, XKB_KEY_c },
        { K::d, KEY_D, XKB_KEY_d },
        { K::e, KEY_E, XKB_KEY_e },
        { K::f, KEY_F, XKB_KEY_f },
        { K::g, KEY_G, XKB_KEY_g },
        { K::h, KEY_H, XKB_KEY_h },
        { K::i, KEY_I, XKB_KEY_i },
        { K::j, KEY_J, XKB_KEY_j },
        { K::k, KEY_K, XKB_KEY_k },
        { K::l, KEY_L, XKB_KEY_l },
        { K::m, KEY_M, XKB_KEY_m },
        { K::n, KEY_N, XKB_KEY_n },
        { K::o, KEY_O, XKB_KEY_o },
        { K::p, KEY_P, XKB_KEY_p },
        { K::q, KEY_Q, XKB_KEY_q },
        { K::r, KEY_R, XKB_KEY_r },
        { K::s, KEY_S, XKB_KEY_s },
        { K::t, KEY_T, XKB_KEY_t },
        { K::u, KEY_U, XKB_KEY_u },
        { K::v, KEY_V, XKB_KEY_v },
        { K::w, KEY_W, XKB_KEY_w },
        { K::x, KEY_X, XKB_KEY_x },
        { K::y, KEY_Y, XKB_KEY_y },
        { K::z, KEY_Z, XKB_KEY_z },
        { K::digit0, KEY_0, XKB_KEY_0 },
        { K::digit1, KEY_1, XKB_KEY_1 },
        { K::digit2, KEY_2, XKB_KEY_2 },
        { K::digit3, KEY_3, XKB_KEY_3 },
        { K::digit4, KEY_4, XKB_KEY_4 },
        { K::digit5, KEY_5, XKB_KEY_5 },
        { K::digit6, KEY_6, XKB_KEY_6 },
        { K::digit7, KEY_7, XKB_KEY_7 },
        { K::digit8, KEY_8, XKB_KEY_8 },
        { K::digit9, KEY_9, XKB_KEY_9 },
        { K::equal, KEY_EQUAL, XKB_KEY_equal },
        { K::minus, KEY_MINUS, XKB_KEY_minus },
        { K::rightBracket, KEY_RIGHTBRACE, XKB_KEY_bracketright },
        { K::leftBracket, KEY_LEFTBRACE, XKB_KEY_bracketleft },
        { K::quote, KEY_APOSTROPHE, XKB_KEY_apostrophe },
        { K::semicolon, KEY_SEMICOLON, XKB_KEY_semicolon },
        { K::backslash, KEY_BACKSLASH, XKB_KEY_backslash },
        { K::comma, KEY_COMMA, XKB_KEY_comma },
        { K::slash, KEY_SLASH, XKB_KEY_slash },
        { K::period, KEY_DOT, XKB_KEY_period },
        { K::grave, KEY_GRAVE, XKB_KEY_grave },
        { K::returnKey, KEY_ENTER, XKB_KEY_Return },
        { K::tab, KEY_TAB, XKB_KEY_Tab },
        { K::space, KEY_SPACE, XKB_KEY_space },
        { K::deleteKey, KEY_BACKSPACE, XKB_KEY_BackSpace },
        { K::escape, KEY_ESC, XKB_KEY_Escape },
        { K::rightCommand, KEY_RIGHTMETA, XKB_KEY_Super_R },
        { K::command, KEY_LEFTMETA, XKB_KEY_Super_L },
        { K::shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L },
        { K::capsLock, KEY_CAPSLOCK, XKB_KEY_Caps_Lock },
        { K::option, KEY_LEFTALT, XKB_KEY_Alt_L },
        { K::control, KEY_LEFTCTRL, XKB_KEY_Control_L },
        { K::rightShift, KEY_RIGHTSHIFT, XKB_KEY_Shift_R },
        { K::rightOption, KEY_RIGHTALT, XKB_KEY_Alt_R },
        { K::rightControl, KEY_RIGHTCTRL, XKB_KEY_Control_R },
        { K::f1, KEY_F1, XKB_KEY_F1 },
        { K::f2, KEY_F2, XKB_KEY_F2 },
        { K::f3, KEY_F3, XKB_KEY_F3 },
        { K::f4, KEY_F4, XKB_KEY_F4 },
        { K::f5, KEY_F5, XKB_KEY_F5 },
        { K::f6, KEY_F6, XKB_KEY_F6 },
        { K::f7, KEY_F7, XKB_KEY_F7 },
        { K::f8, KEY_F8, XKB_KEY_F8 },
        { K::f9, KEY_F9, XKB_KEY_F9 },
        { K::f10, KEY_F10, XKB_KEY_F10 },
        { K::f11, KEY_F11, XKB_KEY_F11 },
        { K::f12, KEY_F12, XKB_KEY_F12 },
        { K::f13, KEY_F13, XKB_KEY_F13 },
        { K::f14, KEY_F14, XKB_KEY_F14 },
        { K::f15, KEY_F15, XKB_KEY_F15 },
        { K::f16, KEY_F16, XKB_KEY_F16 },
        { K::f17, KEY_F17, XKB_KEY_F17 },
        { K::f18, KEY_F18, XKB_KEY_F18 },
        { K::f19, KEY_F19, XKB_KEY_F19 },
        { K::f20, KEY_F20, XKB_KEY_F20 },
        { K::insert, KEY_INSERT, XKB_KEY_Insert },
        { K::home, KEY_HOME, XKB_KEY_Home },
        { K::pageUp, KEY_PAGEUP, XKB_KEY_Prior },
        { K::forwardDelete, KEY_DELETE, XKB_KEY_Delete },
        { K::end, KEY_END, XKB_KEY_End },
        { K::pageDown, KEY_PAGEDOWN, XKB_KEY_Next },
        { K::leftArrow, KEY_LEFT, XKB_KEY_Left },
        { K::rightArrow, KEY_RIGHT, XKB_KEY_Right },
        { K::downArrow, KEY_DOWN, XKB_KEY_Down },
        { K::upArrow, KEY_UP, XKB_KEY_Up },
        { K::keypadDecimal, KEY_KPDOT, XKB_KEY_KP_Decimal },
        { K::keypadMultiply, KEY_KPASTERISK, XKB_KEY_KP_Multiply },
        { K::keypadPlus, KEY_KPPLUS, XKB_KEY_KP_Add },
        { K::keypadClear, KEY_NUMLOCK, XKB_KEY_Num_Lock },
        { K::keypadDivide, KEY_KPSLASH, XKB_KEY_KP_Divide },
        { K::keypadEnter, KEY_KPENTER, XKB_KEY_KP_Enter },
        { K::keypadMinus, KEY_KPMINUS, XKB_KEY_KP_Subtract },
        { K::keypadEquals, KEY_KPEQUAL, XKB_KEY_KP_Equal },
        { K::keypad0, KEY_KP0, XKB_KEY_KP_0 },
        { K::keypad1, KEY_KP1, XKB_KEY_KP_1 },
        { K::keypad2, KEY_KP2, XKB_KEY_KP_2 },
        { K::keypad3, KEY_KP3, XKB_KEY_KP_3 },
        { K::keypad4, KEY_KP4, XKB_KEY_KP_4 },
        { K::keypad5, KEY_KP5, XKB_KEY_KP_5 },
        { K::keypad6, KEY_KP6, XKB_KEY_KP_6 },
        { K::keypad7, KEY_KP7, XKB_KEY_KP_7 },
        { K::keypad8, KEY_KP8, XKB_KEY_KP_8 },
        { K::keypad9, KEY_KP9, XKB_KEY_KP_9 },
    };

    constexpr auto tableKeys = [] {
        std::array<VirtualKey, std::size(table)> keys {};
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = table[i].key;
        return keys;
    }();

    const Row* rowForKey(VirtualKey key)
    {
        auto it = std::find_if(std::begin(table), std::end(table), [&](const Row& r) { return r.key == key; });
        return it == std::end(table) ? nullptr : &*it;
    }

} // namespace

std::optional<std::uint32_t> Keyboard::keysym(VirtualKey key)
{
    if (const Row* row = rowForKey(key))
        return row->keysym;
    return std::nullopt;
}

std::optional<VirtualKey> Keyboard::keyForKeysym(std::uint32_t keysym)
{
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z)
        keysym += XKB_KEY_a - XKB_KEY_A;
    switch (keysym) {
    case XKB_KEY_Meta_L:
        return KeyCode::option;
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift:
        return KeyCode::rightOption;
    default:
        break;
    }
    for (const Row& row : table)
        if (row.keysym == keysym)
            return row.key;
    return std::nullopt;
}

std::optional<std::uint16_t> Keyboard::evdevCode(VirtualKey key)
{
    if (const Row* row = rowForKey(key))
        return row->evdev;
    return std::nullopt;
}

std::optional<VirtualKey> Keyboard::keyForEvdevCode(std::uint16_t code)
{
    for (const Row& row : table)
        if (row.evdev == code)
            return row.key;
    return std::nullopt;
}

ModifierFlags Keyboard::modifierFlag(VirtualKey key)
{
    switch (key) {
    case KeyCode::command:
    case KeyCode::rightCommand:
        return ModifierFlag::command;
    case KeyCode::shift:
    case KeyCode::rightShift:
        return ModifierFlag::shift;
    case KeyCode::option:
    case KeyCode::rightOption:
        return ModifierFlag::option;
    case KeyCode::control:
    case KeyCode::rightControl:
        return ModifierFlag::control;
    case KeyCode::capsLock:
        return ModifierFlag::capsLock;
    case KeyCode::function:
        return ModifierFlag::function;
    default:
        return 0;
    }
}

ModifierFlags Keyboard::deviceFlagBit(VirtualKey key)
{
    switch (key) {
    case KeyCode::rightCommand:
        return ModifierFlag::rightCommandDevice;
    case KeyCode::command:
        return ModifierFlag::leftCommandDevice;
    case KeyCode::shift:
        return ModifierFlag::leftShiftDevice;
    case KeyCode::option:
        return ModifierFlag::leftOptionDevice;
    case KeyCode::control:
        return ModifierFlag::leftControlDevice;
    case KeyCode::rightShift:
        return ModifierFlag::rightShiftDevice;
    case KeyCode::rightOption:
        return ModifierFlag::rightOptionDevice;
    case KeyCode::rightControl:
        return ModifierFlag::rightControlDevice;
    case KeyCode::function:
        return ModifierFlag::function;
    default:
        return 0;
    }
}

bool Keyboard::isModifierKey(VirtualKey key) { return modifierFlag(key) != 0; }

bool Keyboard::hasOnlySupportedModifiers(ModifierFlags flags)
{
    return (flags & ModifierFlag::deviceIndependentMask & ~supportedModifiers) == 0;
}

std::span<const VirtualKey> Keyboard::mappedKeys() { return tableKeys; }

} // namespace Platform::Desktop
