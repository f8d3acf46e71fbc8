// BarDisplayRig.h - a desktop of the test's own for the floating bar: Xvfb, the openbox window manager,
// a private session bus with the accessibility bus, this process's QApplication on that display, and a
// helper window of another client holding the focus. Every daemon is ended by its pid.
//
// Include it after every Qt header: Xlib's macros (None, Bool, Status) clash with Qt's names.
#pragma once

#include "Support/Desktop/AccessibilityBusRig.h"
#include "Support/TestProcess.h"
#include "Support/Desktop/XvfbRig.h"

#include <QApplication>
#include <QRect>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tavrin::Testing {

// Builds a desktop in stages, each needing the one before: the X server, an Xlib connection, the
// window manager, the accessibility bus, the QApplication and at last a focused helper window. A
// stage that fails ends the constructor early, so ready() stays false and the destructor has to
// cope with a partly built rig. The queries and the pointer calls use the rig's own Xlib
// connection, so they see what the server holds and not what Qt believes. Property reads go
// through longs(), which answers with an empty list when there is nothing usable.
class BarDisplayRig {
public:
    BarDisplayRig()
    {
        if (!m_xvfb.ok())
            return;
        ::setenv("DISPLAY", m_xvfb.display().c_str(), 1);
        m_x = XOpenDisplay(m_xvfb.display().c_str());
        if (!m_x)
            return;
        // It gets the display by name, so the server has to be up before this point.
        m_windowManager
            = Tavrin::Testing::TestProcess({ "openbox", "--sm-disable" }, { { "DISPLAY", m_xvfb.display() } });
        // A window manager that follows the EWMH standard sets this root property once it runs.
        // Going on earlier could map the helper window with nobody to manage or focus it.
        if (!Tavrin::Testing::pumpUntil(
                [&] { return cardinal(root(), "_NET_SUPPORTING_WM_CHECK").has_value(); }, [] {}))
            return;
        m_accessibility = std::make_unique<Tavrin::Testing::AccessibilityBusRig>(m_xvfb.display());
        if (!m_accessibility->ready())
            return;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        // QApplication keeps references to argc and argv, so both have to outlive the constructor;
        // hence the statics.
        static int argc = 1;
        static char name[] = "bar-display-test";
        static char* argv[] = { name, nullptr };
        m_application = std::make_unique<QApplication>(argc, argv);
        m_helper = makeHelperWindow();
        // Focus is granted asynchronously, so the rig is ready only once the root window names the
        // helper as active.
        m_ready = Tavrin::Testing::pumpUntil([&] { return activeWindow() == m_helper; }, [&] { activate(m_helper); });
    }
    ~BarDisplayRig()
    {
        // Qt closes its own connections while the X server and the accessibility bus still run.
        // The server itself goes last, when m_xvfb is destroyed as the first declared member.
        m_application.reset();
        if (m_x) {
            if (m_helper)
                XDestroyWindow(m_x, m_helper);
            XCloseDisplay(m_x);
        }
        m_accessibility.reset();
        m_windowManager.stop();
    }

    // Fails the test with the reason when the desktop could not be set up.
    bool ready() const { return m_ready; }
    Display* display() const { return m_x; }
    ::Window root() const { return DefaultRootWindow(m_x); }
    ::Window helper() const { return m_helper; }

    // The first value of a 32-bit property; nullopt when it is missing, empty or of another
    // format.
    std::optional<long> cardinal(::Window window, const char* property) const
    {
        std::vector<long> values = longs(window, property);
        if (values.empty())
            return std::nullopt;
        return values.front();
    }
    ::Window activeWindow() const { return static_cast<::Window>(cardinal(root(), "_NET_ACTIVE_WINDOW").value_or(0)); }
    // The atom names in the window's _NET_WM_STATE.
    std::vector<std::string> netWmState(::Window window) const
    {
        std::vector<std::string> names;
        for (long atom : longs(window, "_NET_WM_STATE")) {
            // Xlib allocates the name, so it is copied and then freed with XFree.
            char* text = XGetAtomName(m_x, static_cast<Atom>(atom));
            if (text) {
                names.emplace_back(text);
                XFree(text);
            }
        }
        return names;
    }
    // The window's rectangle on the root window.
    QRect geometry(::Window window) const
    {
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(m_x, window, &attributes))
            return {};
        int x = 0, y = 0;
        ::Window child = 0;
        // The attributes give a position relative to the parent, which may be the window manager's
        // frame. Translating the window's own 0,0 gives root coordinates.
        XTranslateCoordinates(m_x, window, root(), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }
    bool isViewable(::Window window) const
    {
        XWindowAttributes attributes {};
        // IsViewable also needs every ancestor to be mapped, so a window inside an unmapped frame
        // does not count.
        return XGetWindowAttributes(m_x, window, &attributes) && attributes.map_state == IsViewable;
    }
    // _NET_WM_WINDOW_OPACITY as a fraction; 1 when the window does not set it.
    double opacity(::Window window) const
    {
        const std::optional<long> value = cardinal(window, "_NET_WM_WINDOW_OPACITY");
        // A long may be 64 bits wide with the 32-bit value sign-extended, so the mask comes first:
        // -1 becomes 0xFFFFFFFF and gives 1.0, 0x7FFFFFFF gives about 0.5.
        return value ? static_cast<double>(static_cast<unsigned long>(*value) & 0xFFFFFFFFul) / 0xFFFFFFFFul : 1.0;
    }
    // The work area of the first desktop.
    QRect workArea() const
    {
        const std::vector<long> area = longs(root(), "_NET_WORKAREA");
        // The property holds x, y, width and height for each desktop in turn, so the first four
        // belong to the first desktop.
        if (area.size() < 4)
            return {};
        return { int(area[0]), int(area[1]), int(area[2]), int(area[3]) };
    }

    // A user's pointer through XTest.
    void moveTo(QPoint at) const
    {
        XTestFakeMotionEvent(m_x, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_x);
    }
    void button(bool down) const
    {
        XTestFakeButtonEvent(m_x, 1, down ? True : False, CurrentTime);
        XFlush(m_x);
    }

private:
    std::vector<long> longs(::Window window, const char* property) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        // The limit of 64 counts 32-bit units, so a longer property is cut to its first 64 values.
        if (XGetWindowProperty(m_x, window, XInternAtom(m_x, property, False), 0, 64, False, AnyPropertyType, &type,
                &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            // Xlib hands out format 32 items as C longs, even where a long has 64 bits.
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        // Outside the branch above, because data can also be set for a property of another format.
        if (data)
            XFree(data);
        return values;
    }

    ::Window makeHelperWindow() const
    {
        ::Window window = XCreateSimpleWindow(m_x, root(), 100, 100, 400, 300, 0, 0, 0xFFFFFF);
        XClassHint hint { const_cast<char*>("helper"), const_cast<char*>("Helper") };
        XSetClassHint(m_x, window, &hint);
        XStoreName(m_x, window, "helper");
        XMapWindow(m_x, window);
        XFlush(m_x);
        return window;
    }
    void activate(::Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_x, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // Source 2 marks a request made by a pager or the user directly, not by an ordinary
        // application.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root window with the substructure masks, because that is where a window
        // manager listens for such requests.
        XSendEvent(m_x, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(m_x);
    }

    Tavrin::Testing::XvfbRig m_xvfb;
    Display* m_x = nullptr;
    Tavrin::Testing::TestProcess m_windowManager;
    std::unique_ptr<Tavrin::Testing::AccessibilityBusRig> m_accessibility;
    std::unique_ptr<QApplication> m_application;
    ::Window m_helper = 0;
    bool m_ready = false;
};

} // namespace Tavrin::Testing
