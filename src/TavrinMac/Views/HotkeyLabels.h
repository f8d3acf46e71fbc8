// HotkeyLabels.h - how a hotkey binding is named in the recorder's field: "Right Super" for a single
// key, "Ctrl+Alt+K" for a chord (modifiers in the order Ctrl, Alt, Shift, Super).
//
// Pure functions; the keyboard layout names printing keys as the user's keyboard labels them.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"
#include "TavrinMac/Desktop/HotkeyBinding.h"

#include <string>

namespace Platform::Desktop {
class KeyboardLayout;
}

namespace TavrinMac::HotkeyLabels {

// The name of a single-key binding: "Right Super" … "Right Ctrl", "Fn", else "Key " and the code.
std::string modifierKeyName(Platform::Desktop::VirtualKey keyCode);
// "Ctrl+", "Alt+", "Shift+" and "Super+" for the flags that are set, in that order; Fn has none.
std::string modifierSymbols(Platform::Desktop::ModifierFlags flags);
// "F1" to "F20" for the function keys, in the hotkey service's order; "F?" for any other key.
std::string functionKeyLabel(Platform::Desktop::VirtualKey keyCode);
// The name of a chord's key: Return, Tab, Space, Backspace, Esc, the arrows, F1 to F20 by fixed
// names; any other key as `layout` labels it (empty when it gives none); "Key" and the code when
// there is no layout.
std::string keyName(Platform::Desktop::VirtualKey keyCode, const Platform::Desktop::KeyboardLayout* layout);
// The label of a binding: modifierKeyName for a single key, modifierSymbols then keyName for a chord.
std::string bindingLabel(const HotkeyBinding& binding, const Platform::Desktop::KeyboardLayout* layout);

} // namespace TavrinMac::HotkeyLabels
