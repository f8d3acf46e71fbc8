// KeyboardLayout.h - names of keys as the user's keyboard layout labels them (for showing bindings).
//
// Printing keys are named by what they type in the layout ("Z" on the key that types z);
// modifiers, function and editing keys have fixed English names. Immutable after creation; any
// thread may read.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace Platform::Desktop {

class KeyboardLayout {
public:
    // The layout of the X server's core keyboard; none when the display or XKB is unavailable.
    static std::unique_ptr<KeyboardLayout> fromX11(const std::string& displayName = {});
    // A layout by XKB names ("de", "fr" with variant "bepo"); empty names take the XKB_DEFAULT_*
    // environment or the system default. None when the names do not compile.
    static std::unique_ptr<KeyboardLayout> fromNames(const std::string& layout = {}, const std::string& variant = {});
    // The session's layout: X11 when there is a display, else the default names.
    static std::unique_ptr<KeyboardLayout> current();

    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // The label of a key; empty for a key without a mapping.
    std::string keyName(VirtualKey key) const;

private:
    KeyboardLayout(xkb_context* context, xkb_keymap* keymap);

    xkb_context* m_context;
    xkb_keymap* m_keymap;
};

} // namespace Platform::Desktop
