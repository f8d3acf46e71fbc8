// KeyboardLayout.cpp - xkbcommon keymaps and key labels.
#include "Platform/Desktop/Keys/KeyboardLayout.h"

#include "Platform/Desktop/Keys/Keyboard.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace Platform::Desktop {

namespace {

    // Keys whose label does not depend on the layout.
    const char* fixedName(VirtualKey key)
    {
        namespace K = KeyCode;
        switch (key) {
        case K::rightCommand:
            return "Right Super";
        case K::command:
            return "Left Super";
        case K::shift:
            return "Left Shift";
        case K::rightShift:
            return "Right Shift";
        case K::option:
            return "Left Alt";
        case K::rightOption:
            return "Right Alt";
        case K::control:
            return "Left Ctrl";
        case K::rightControl:
            return "Right Ctrl";
        case K::capsLock:
            return "Caps Lock";
        case K::function:
            return "Fn";
        case K::space:
            return "Space";
        case K::returnKey:
            return "Return";
        case K::tab:
            return "Tab";
        case K::deleteKey:
            return "Backspace";
        case K::escape:
            return "Esc";
        case K::insert:
            return "Insert";
        case K::home:
            return "Home";
        case K::end:
            return "End";
        case K::pageUp:
            return "Page Up";
        case K::pageDown:
            return "Page Down";
        case K::forwardDelete:
            return "Delete";
        case K::leftArrow:
            return "Left";
        case K::rightArrow:
            return "Right";
        case K::upArrow:
            return "Up";
        case K::downArrow:
            return "Down";
        case K::keypadEnter:
            return "Keypad Enter";
        case K::keypadClear:
            return "Num Lock";
        default:
            return nullptr;
        }
    }

    std::string utf8(xkb_keysym_t sym)
    {
        char buffer[16] = {};
        const int n = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
        return n > 1 ? std::string(buffer) : std::string();
    }

} // namespace

KeyboardLayout::KeyboardLayout(xkb_context* context, xkb_keymap* keymap)
    : m_context(context)
    , m_keymap(keymap)
{
}

KeyboardLayout::~KeyboardLayout()
{
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromX11(const std::string& displayName)
{
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<KeyboardLayout> layout;
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* keymap = device >= 0 && context
            ? xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
            : nullptr;
        if (keymap)
            layout.reset(new KeyboardLayout(context, keymap));
        else if (context)
            xkb_context_unref(context);
    }
    xcb_disconnect(connection);
    return layout;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromNames(const std::string& layout, const std::string& variant)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_rule_names names {};
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(context, keymap));
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::current()
{
    if (std::getenv("DISPLAY"))
        if (auto layout = fromX11())
            return layout;
    return fromNames();
}

std::string KeyboardLayout::keyName(VirtualKey key) const
{
    if (const char* name = fixedName(key))
        return name;
    const std::optional<std::uint16_t> code = Keyboard::evdevCode(key);
    const std::optional<std::uint32_t> usSym = Keyboard::keysym(key);
    if (!code || !usSym)
        return {};
    if (*usSym >= XKB_KEY_F1 && *usSym <= XKB_KEY_F35)
        return "F" + std::to_string(*usSym - XKB_KEY_F1 + 1);
    // Keypad keys type their digit or operator only with Num Lock on; label them by that.
    if (*usSym >= XKB_KEY_KP_Space && *usSym <= XKB_KEY_KP_Equal)
        return "Keypad " + utf8(*usSym);
    // evdev codes are X keycodes minus 8 in every xkbcommon keymap.
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(m_keymap, *code + 8, 0, 0, &syms);
    const xkb_keysym_t sym = count > 0 ? syms[0] : *usSym;
    std::string label = utf8(xkb_keysym_to_upper(sym));
    if (label.empty()) {
        char buffer[64] = {};
        xkb_keysym_get_name(sym, buffer, sizeof buffer);
        label = buffer;
    }
    return label;
}

} // namespace Platform::Desktop
