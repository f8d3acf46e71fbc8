// PasteShortcut.h - the keystroke that pastes into an application, and which selection it reads.
//
// Applications paste the clipboard with Ctrl+V. In a terminal Ctrl+V is a control character (the
// literal-next key of the shell), so terminals get their own paste key from a table by WM_CLASS:
// xterm and its kin paste the PRIMARY selection with Shift+Insert (a stock xterm binds nothing to
// Ctrl+Shift+V and types ^V); the others paste the clipboard with Ctrl+Shift+V. A terminal's shortcut
// is never a control character.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"
#include "Platform/Desktop/Workspace/RunningApplication.h"

#include <optional>
#include <string_view>

namespace Platform::Desktop {

struct PasteShortcut {
    // The selection the keystroke pastes: the clipboard, or X11's PRIMARY (the last selected text).
    enum class Selection { clipboard, primary };

    VirtualKey key = KeyCode::v;
    ModifierFlags modifiers = ModifierFlag::control;
    Selection selection = Selection::clipboard;

    // Ctrl+V, the clipboard: any application that is not a terminal.
    static PasteShortcut standard();
    // Ctrl+Shift+V, the clipboard: most terminals, and one whose kind is not known.
    static PasteShortcut terminal();
    // Shift+Insert, PRIMARY: xterm and its kin.
    static PasteShortcut primarySelection();

    // The terminal's shortcut by WM_CLASS class or instance name (case-insensitive); nothing when the
    // name is no terminal's.
    static std::optional<PasteShortcut> forTerminalClass(std::string_view wmClassName);
    // The application's shortcut: its terminal's by class, then by instance name, else standard().
    static PasteShortcut forApplication(const RunningApplication& application);
    // A terminal known by name only (the accessibility bus): its shortcut by name, else terminal().
    static PasteShortcut forTerminalNamed(std::string_view name);

    // True when the WM_CLASS instance or class names a terminal emulator (case-insensitive).
    static bool isTerminal(const RunningApplication& application);
    static bool isTerminalClass(std::string_view wmClassName);

    friend bool operator==(const PasteShortcut&, const PasteShortcut&) = default;
};

} // namespace Platform::Desktop
