// PasteShortcut.cpp - terminal emulators by WM_CLASS.
#include "Platform/Desktop/PasteShortcut.h"

#include <algorithm>
#include <cctype>

namespace Platform::Desktop {

namespace {
    // Instance or class names, compared without case.
    constexpr std::string_view terminalClasses[] = {
        "xterm",
        "uxterm",
        "urxvt",
        "rxvt",
        "gnome-terminal",
        "gnome-terminal-server",
        "konsole",
        "kitty",
        "alacritty",
        "org.wezfurlong.wezterm",
        "wezterm",
        "foot",
        "footclient",
        "xfce4-terminal",
        "tilix",
        "terminator",
        "st",
        "st-256color",
        "lxterminal",
        "mate-terminal",
        "qterminal",
        "terminology",
        "sakura",
        "guake",
        "tilda",
        "yakuake",
        "cool-retro-term",
        "org.gnome.console",
        "kgx",
        "ghostty",
        "com.mitchellh.ghostty",
        "eterm",
        "aterm",
        "termite",
        "contour",
        "blackbox",
        "io.elementary.terminal",
    };

    bool equalNoCase(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    }
} // namespace

PasteShortcut PasteShortcut::forTarget(bool isTerminal)
{
    return { KeyCode::v, ModifierFlag::control | (isTerminal ? ModifierFlag::shift : 0) };
}

bool PasteShortcut::isTerminalClass(std::string_view name)
{
    return std::any_of(std::begin(terminalClasses), std::end(terminalClasses),
        [&](std::string_view known) { return equalNoCase(known, name); });
}

bool PasteShortcut::isTerminal(const RunningApplication& application)
{
    return (!application.bundleIdentifier.empty() && isTerminalClass(application.bundleIdentifier))
        || (!application.instanceName.empty() && isTerminalClass(application.instanceName));
}

} // namespace Platform::Desktop
