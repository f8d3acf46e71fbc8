// SecureInput.h - whether another application holds the keyboard exclusively (a password prompt,
// a screen locker), in which case synthetic keys must not be posted.
//
// X11 has no query for this: the check asks for the keyboard for an instant and releases it at
// once; "already grabbed" means secure input. Wayland compositors route keys themselves, so there
// it is always false. Main thread; one short round trip.
#pragma once

#include <string>

namespace Platform::Desktop {

class SecureInput {
public:
    // `displayName` empty: $DISPLAY. False when there is no X display.
    static bool isActiveOnX11(const std::string& displayName = {});
};

} // namespace Platform::Desktop
