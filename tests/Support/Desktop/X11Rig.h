// X11Rig.h - a test's own Xvfb plus a connection for the test to act as user or window manager.
#pragma once

// gtest before Xlib: Xlib defines macros (None, Bool) that gtest's own names collide with.
#include <gtest/gtest.h>

#include "Support/Desktop/XvfbRig.h"

#include <X11/Xlib.h>

namespace Tavrin::Testing {

class X11Rig {
public:
    X11Rig()
    {
        if (m_xvfb.ok())
            m_display = XOpenDisplay(m_xvfb.display().c_str());
    }
    ~X11Rig()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Fails the test with a clear message when Xvfb could not be started.
    bool ready() const
    {
        EXPECT_TRUE(m_display) << "could not start Xvfb (-displayfd) or connect to it";
        return m_display != nullptr;
    }
    const std::string& name() const { return m_xvfb.display(); }
    Display* display() const { return m_display; }

private:
    XvfbRig m_xvfb;
    Display* m_display = nullptr;
};

} // namespace Tavrin::Testing
