// PasteShortcut.h - the keystroke that pastes into an application: Ctrl+V, or Ctrl+Shift+V in
// terminals (where Ctrl+V is a literal-next key). Terminals are told apart by WM_CLASS.
#pragma once

#include "Platform/Desktop/KeyCodes.h"
#include "Platform/Desktop/RunningApplication.h"

#include <string_view>

namespace Platform::Desktop {

struct PasteShortcut {
    VirtualKey key = KeyCode::v;
    ModifierFlags modifiers = ModifierFlag::control;

    // Ctrl+Shift+V when `isTerminal`, else Ctrl+V.
    static PasteShortcut forTarget(bool isTerminal);
    // True when the WM_CLASS instance or class names a terminal emulator (case-insensitive).
    static bool isTerminal(const RunningApplication& application);
    static bool isTerminalClass(std::string_view wmClassName);

    friend bool operator==(const PasteShortcut&, const PasteShortcut&) = default;
};

} // namespace Platform::Desktop
