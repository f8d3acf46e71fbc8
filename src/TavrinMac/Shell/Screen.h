// Screen.h - one display as the shell places windows on it.
#pragma once

#include "TavrinMac/Shell/Rect.h"

#include <string>

namespace TavrinMac {

struct Screen {
    // The window system's name of the output ("HDMI-1"); informational.
    std::string name;
    // The whole display, in the desktop's coordinates.
    Rect frame;
    // The display less panels and docks: where windows may be placed.
    Rect visibleFrame;
    // Device pixels per device-independent pixel.
    double scale = 1;

    friend bool operator==(const Screen&, const Screen&) = default;
};

} // namespace TavrinMac
