// X11WindowIcon.h - the icon an X11 client publishes on its window (_NET_WM_ICON), read through this
// process's X connection. Nothing on other window systems.
//
// Main thread.
#pragma once

#include <QImage>

#include <cstdint>

namespace Platform::DesktopQt {

struct X11WindowIcon {
    // The published image closest to `side` pixels square (the smallest larger one, else the largest);
    // a null image when the window has no valid icon or the session is not X11.
    static QImage read(std::uint64_t window, int side);
};

} // namespace Platform::DesktopQt
