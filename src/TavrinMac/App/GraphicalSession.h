// GraphicalSession.h - which Qt platform the application starts on, decided before the QApplication
// exists: the user's QT_QPA_PLATFORM wins; else X11 (xcb) whenever DISPLAY is set, XWayland included,
// so the floating bar can be placed and kept above; else native Wayland; else there is no graphical
// session and the application ends with a message instead of Qt's abort.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TavrinMac::GraphicalSession {

inline constexpr std::string_view missingSessionMessage = "Tavrin needs a graphical session.";

struct Environment {
    std::optional<std::string> qtPlatform; // QT_QPA_PLATFORM
    std::optional<std::string> display; // DISPLAY
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY

    static Environment fromProcess();
};

// The platform to start on ("xcb", "wayland", or the user's choice); none when there is no session.
// Empty variables count as unset; a chosen xcb or wayland without its display is no session.
std::optional<std::string> platform(const Environment& environment);

} // namespace TavrinMac::GraphicalSession
