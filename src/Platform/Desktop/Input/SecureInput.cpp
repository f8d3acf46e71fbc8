// SecureInput.cpp - a momentary keyboard grab as a probe.
#include "Platform/Desktop/Input/SecureInput.h"

#include "Platform/Desktop/Session/X11Display.h"

#include <X11/Xlib.h>

namespace Platform::Desktop {

bool SecureInput::isActiveOnX11(const std::string& displayName)
{
    Display* display = X11Display::open(displayName);
    if (!display)
        return false;
    const int result
        = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    XCloseDisplay(display);
    // AlreadyGrabbed: another client's active grab; GrabFrozen: frozen by another client's grab.
    return result == AlreadyGrabbed || result == GrabFrozen;
}

} // namespace Platform::Desktop
