// ApplicationIcons.h - the icon of the application a dictation was pasted into: the one its window
// publishes, else the icon theme's for its window class; none on Wayland, where windows are not known.
//
// Main thread.
#pragma once

#include <QIcon>

namespace Platform::Desktop {
struct RunningApplication;
}

namespace TavrinMac {

struct ApplicationIcons {
    static QIcon icon(const Platform::Desktop::RunningApplication& application);
};

} // namespace TavrinMac
