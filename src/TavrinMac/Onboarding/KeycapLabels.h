// KeycapLabels.h - the texts of the key caps that show the dictation hotkey: one cap per modifier
// of a chord (Ctrl, Alt, Shift, Super, in that order) and one for its key, or one cap for a single key.
//
// Pure functions; the keyboard layout names printing keys as the user's keyboard labels them.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"
#include "TavrinMac/Desktop/HotkeyBinding.h"

#include <string>
#include <vector>

namespace Platform::Desktop {
class KeyboardLayout;
}

namespace TavrinMac {

// One label per cap, in order.
std::vector<std::string> keycapLabels(const HotkeyBinding& binding, const Platform::Desktop::KeyboardLayout* layout);
// A chord's key: fixed names for Return, Tab, Space, Backspace, Esc, the arrows and F1 to F20;
// otherwise the layout's character upper-cased, or "Key " and the code when there is none.
std::string keycapKeyLabel(Platform::Desktop::VirtualKey keyCode, const Platform::Desktop::KeyboardLayout* layout);

} // namespace TavrinMac
