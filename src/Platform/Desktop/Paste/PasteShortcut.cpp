// PasteShortcut.cpp - the table of terminal emulators by WM_CLASS and their paste keys.
#include "Platform/Desktop/Paste/PasteShortcut.h"

#include <algorithm>
#include <cctype>

namespace Platform::Desktop {

namespace {
    enum class TerminalPaste {
        // Shift+Insert pastes PRIMARY; Ctrl+Shift+V is unbound and reaches the program as ^V.
        shiftInsert,
        // Ctrl+Shift+V pastes the clipboard.
        ctrlShiftV,
    };

    struct Terminal {
        std::string_view name;
        TerminalPaste paste;
    };

    // Instance or class names, compared without case.
    constexpr Terminal terminals[] = {
        { "xterm", TerminalPaste::shiftInsert },
        { "uxterm", TerminalPaste::shiftInsert },
        { "urxvt", TerminalPaste::shiftInsert },
        { "rxvt", TerminalPaste::shiftInsert },
        { "urxvt-unicode", TerminalPaste::shiftInsert },
        { "aterm", TerminalPaste::shiftInsert },
        { "eterm", TerminalPaste::shiftInsert },
        { "st", TerminalPaste::shiftInsert },
        { "st-256color", TerminalPaste::shiftInsert },
        { "gnome-terminal", TerminalPaste::ctrlShiftV },
        { "gnome-terminal-server", TerminalPaste::ctrlShiftV },
        { "konsole", TerminalPaste::ctrlShiftV },
        { "kitty", TerminalPaste::ctrlShiftV },
        { "alacritty", TerminalPaste::ctrlShiftV },
        { "org.wezfurlong.wezterm", TerminalPaste::ctrlShiftV },
        { "wezterm", TerminalPaste::ctrlShiftV },
        { "foot", TerminalPaste::ctrlShiftV },
        { "footclient", TerminalPaste::ctrlShiftV },
        { "xfce4-terminal", TerminalPaste::ctrlShiftV },
        { "tilix", TerminalPaste::ctrlShiftV },
        { "terminator", TerminalPaste::ctrlShiftV },
        { "lxterminal", TerminalPaste::ctrlShiftV },
        { "mate-terminal", TerminalPaste::ctrlShiftV },
        { "qterminal", TerminalPaste::ctrlShiftV },
        { "terminology", TerminalPaste::ctrlShiftV },
        { "sakura", TerminalPaste::ctrlShiftV },
        { "guake", TerminalPaste::ctrlShiftV },
        { "tilda", TerminalPaste::ctrlShiftV },
        { "yakuake", TerminalPaste::ctrlShiftV },
        { "cool-retro-term", TerminalPaste::ctrlShiftV },
        { "org.gnome.console", TerminalPaste::ctrlShiftV },
        { "kgx", TerminalPaste::ctrlShiftV },
        { "ghostty", TerminalPaste::ctrlShiftV },
        { "com.mitchellh.ghostty", TerminalPaste::ctrlShiftV },
        { "termite", TerminalPaste::ctrlShiftV },
        { "contour", TerminalPaste::ctrlShiftV },
        { "blackbox", TerminalPaste::ctrlShiftV },
        { "io.elementary.terminal", TerminalPaste::ctrlShiftV },
    };

    bool equalNoCase(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    }

    const Terminal* terminalNamed(std::string_view name)
    {
        if (name.empty())
            return nullptr;
        const auto* found = std::find_if(
            std::begin(terminals), std::end(terminals), [&](const Terminal& t) { return equalNoCase(t.name, name); });
        return found == std::end(terminals) ? nullptr : found;
    }

    PasteShortcut shortcutFor(TerminalPaste paste)
    {
        switch (paste) {
        case TerminalPaste::shiftInsert:
            return PasteShortcut::primarySelection();
        case TerminalPaste::ctrlShiftV:
            return PasteShortcut::terminal();
        }
        return PasteShortcut::terminal();
    }
} // namespace

PasteShortcut PasteShortcut::standard() { return { KeyCode::v, ModifierFlag::control, Selection::clipboard }; }

PasteShortcut PasteShortcut::terminal()
{
    return { KeyCode::v, ModifierFlag::control | ModifierFlag::shift, Selection::clipboard };
}

PasteShortcut PasteShortcut::primarySelection() { return { KeyCode::insert, ModifierFlag::shift, Selection::primary }; }

std::optional<PasteShortcut> PasteShortcut::forTerminalClass(std::string_view name)
{
    if (const Terminal* found = terminalNamed(name))
        return shortcutFor(found->paste);
    return std::nullopt;
}

PasteShortcut PasteShortcut::forApplication(const RunningApplication& application)
{
    if (auto byClass = forTerminalClass(application.bundleIdentifier))
        return *byClass;
    if (auto byInstance = forTerminalClass(application.instanceName))
        return *byInstance;
    return standard();
}

PasteShortcut PasteShortcut::forTerminalNamed(std::string_view name)
{
    return forTerminalClass(name).value_or(terminal());
}

bool PasteShortcut::isTerminalClass(std::string_view name) { return terminalNamed(name) != nullptr; }

bool PasteShortcut::isTerminal(const RunningApplication& application)
{
    return isTerminalClass(application.bundleIdentifier) || isTerminalClass(application.instanceName);
}

} // namespace Platform::Desktop
