// X11Desktop.cpp - XTest input, the clipboard by selection conversion, EWMH properties, XGetImage.
#include "X11Desktop.h"

#include <QImage>

#include <algorithm>
#include <cstdio>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace Tavrin::Testing {

namespace {

    // One 32-bit value of a window property; 0 when absent.
    long cardinalProperty(Display* display, Window window, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long value = 0;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType, &type,
                &format, &count, &after, &data)
                == Success
            && data && count == 1 && format == 32)
            value = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return value;
    }

    std::string textProperty(Display* display, Window window, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data)
                == Success
            && data && format == 8)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return text;
    }

} // namespace

namespace {

    // A window may go between listing it and asking about it (a menu closing): Xlib's default handler
    // would end the test process for that. The failed call reports it instead.
    int ignoreVanishedWindow(Display*, XErrorEvent* error)
    {
        if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
            return 0;
        std::fprintf(stderr, "X error %d (request %d)\n", int(error->error_code), int(error->request_code));
        return 0;
    }

} // namespace

X11Desktop::X11Desktop(const std::string& display)
    : m_display(XOpenDisplay(display.c_str()))
{
    XSetErrorHandler(ignoreVanishedWindow);
}

X11Desktop::~X11Desktop()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11Desktop::windowManagerRuns() const
{
    return cardinalProperty(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK") != 0;
}

pid_t X11Desktop::activeWindowPid() const
{
    const long active = cardinalProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW");
    return active ? pid_t(cardinalProperty(m_display, Window(active), "_NET_WM_PID")) : 0;
}

std::string X11Desktop::activeWindowTitle() const
{
    const long active = cardinalProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW");
    return active ? textProperty(m_display, Window(active), "_NET_WM_NAME") : std::string();
}

namespace {

    std::optional<X11Desktop::Area> areaOf(Display* display, Window window)
    {
        XWindowAttributes attributes;
        if (!window || !XGetWindowAttributes(display, window, &attributes))
            return std::nullopt;
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return X11Desktop::Area { x, y, attributes.width, attributes.height };
    }

    // The process's windows that the window manager manages (_NET_CLIENT_LIST), in its order; or
    // bottom to top with _NET_CLIENT_LIST_STACKING.
    std::vector<Window> managedWindows(Display* display, pid_t pid, const char* list = "_NET_CLIENT_LIST")
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> found;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, list, False), 0, 1024, False,
                XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            const auto* windows = reinterpret_cast<const Window*>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (cardinalProperty(display, windows[i], "_NET_WM_PID") == pid)
                    found.push_back(windows[i]);
        }
        if (data)
            XFree(data);
        return found;
    }

} // namespace

std::optional<X11Desktop::Area> X11Desktop::activeWindowArea() const
{
    return areaOf(m_display, Window(cardinalProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW")));
}

std::vector<X11Desktop::Area> X11Desktop::windowAreas(pid_t pid) const
{
    std::vector<Area> areas;
    for (Window window : managedWindows(m_display, pid))
        if (const std::optional<Area> area = areaOf(m_display, window))
            areas.push_back(*area);
    return areas;
}

bool X11Desktop::hasWindowAt(pid_t pid, const Area& area) const
{
    const std::vector<Area> areas = windowAreas(pid);
    return std::find(areas.begin(), areas.end(), area) != areas.end();
}

bool X11Desktop::closeWindow(pid_t pid, const std::string& title)
{
    Window target = 0;
    for (Window window : managedWindows(m_display, pid))
        if (!target && textProperty(m_display, window, "_NET_WM_NAME") == title)
            target = window;
    if (!target)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // Source indication 2: a pager or taskbar acting for the user.
    event.xclient.data.l[1] = 2;
    XSendEvent(
        m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
    return true;
}

std::vector<X11Desktop::Area> X11Desktop::popupAreas(pid_t pid) const
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Area> areas;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return areas;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || !attributes.override_redirect
            || attributes.map_state != IsViewable || cardinalProperty(m_display, children[i], "_NET_WM_PID") != pid)
            continue;
        areas.push_back({ attributes.x, attributes.y, attributes.width, attributes.height });
    }
    if (children)
        XFree(children);
    return areas;
}

void X11Desktop::click(int x, int y, unsigned button)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XFlush(m_display);
}

void X11Desktop::key(const std::string& keysym, bool down)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XFlush(m_display);
}

void X11Desktop::tap(const std::string& keysym)
{
    key(keysym, true);
    key(keysym, false);
}

std::optional<std::string> X11Desktop::clipboardText(std::chrono::milliseconds limit)
{
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(m_display, "TAVRIN_TEST_CLIPBOARD", False);
    XConvertSelection(m_display, XInternAtom(m_display, "CLIPBOARD", False),
        XInternAtom(m_display, "UTF8_STRING", False), property, window, CurrentTime);
    XFlush(m_display);
    std::optional<std::string> text;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (XPending(m_display) == 0) {
            pollfd connection { ConnectionNumber(m_display), POLLIN, 0 };
            ::poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != SelectionNotify || event.xselection.requestor != window)
            continue;
        answered = true;
        if (event.xselection.property == 0)
            break;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(
                m_display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data)
                == Success
            && data && format == 8)
            text = std::string(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
    }
    XDestroyWindow(m_display, window);
    XFlush(m_display);
    return text;
}

bool X11Desktop::saveScreenshot(const Area& area, const std::filesystem::path& file)
{
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), area.x, area.y, unsigned(area.width),
        unsigned(area.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    QImage copy(area.width, area.height, QImage::Format_RGB32);
    for (int row = 0; row < area.height; ++row)
        for (int column = 0; column < area.width; ++column)
            copy.setPixel(column, row, QRgb(XGetPixel(image, column, row)) | 0xff000000u);
    XDestroyImage(image);
    std::filesystem::create_directories(file.parent_path());
    return copy.save(QString::fromStdString(file.string()), "PNG");
}

std::vector<std::string> X11Desktop::stackedWindowTitles(pid_t pid) const
{
    std::vector<std::string> titles;
    for (Window window : managedWindows(m_display, pid, "_NET_CLIENT_LIST_STACKING"))
        titles.push_back(textProperty(m_display, window, "_NET_WM_NAME"));
    return titles;
}

std::optional<X11Desktop::Area> X11Desktop::windowArea(pid_t pid, const std::string& title) const
{
    for (Window window : managedWindows(m_display, pid))
        if (textProperty(m_display, window, "_NET_WM_NAME") == title)
            return areaOf(m_display, window);
    return std::nullopt;
}

} // namespace Tavrin::Testing
