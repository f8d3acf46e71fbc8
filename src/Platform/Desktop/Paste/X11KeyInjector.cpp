// X11KeyInjector.cpp - XTestFakeKeyEvent.
#include "Platform/Desktop/Paste/X11KeyInjector.h"

#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Session/X11Display.h"
#include "Platform/Foundation/Logger.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Platform::Desktop {

namespace {
    bool hasXTest(Display* display)
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return XTestQueryExtension(display, &event, &error, &major, &minor);
    }
} // namespace

X11KeyInjector::X11KeyInjector(std::string displayName)
    : m_displayName(std::move(displayName))
{
}

X11KeyInjector::~X11KeyInjector()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11KeyInjector::isSupported(const std::string& displayName)
{
    Display* display = X11Display::open(displayName);
    if (!display)
        return false;
    const bool ok = hasXTest(display);
    XCloseDisplay(display);
    return ok;
}

bool X11KeyInjector::ensureDisplay()
{
    if (m_display)
        return true;
    m_display = X11Display::open(m_displayName);
    if (!m_display) {
        Platform::Foundation::Logger("org.tavrin.desktop", "Input").warning("cannot open the X display to post keys");
        return false;
    }
    if (!hasXTest(m_display)) {
        Platform::Foundation::Logger("org.tavrin.desktop", "Input")
            .warning("the X server lacks XTest; keys cannot be posted");
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    return true;
}

bool X11KeyInjector::postKey(VirtualKey key, KeyDirection direction)
{
    const std::optional<std::uint32_t> sym = Keyboard::keysym(key);
    if (!sym || !ensureDisplay())
        return false;
    const ::KeyCode code = XKeysymToKeycode(m_display, *sym);
    if (code == 0)
        return false;
    if (!XTestFakeKeyEvent(m_display, code, direction == KeyDirection::down ? True : False, CurrentTime))
        return false;
    XFlush(m_display);
    return true;
}

} // namespace Platform::Desktop
