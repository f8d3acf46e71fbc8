// X11Workspace.cpp - EWMH properties and _NET_ACTIVE_WINDOW client messages.
#include "Platform/Desktop/Workspace/X11Workspace.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Desktop/Session/X11Display.h"
#include "Platform/Desktop/Session/X11ErrorTrap.h"
#include "Platform/Foundation/Logger.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <cerrno>

namespace Platform::Desktop {

namespace {

    // Reads one 32-bit item of a window property; none when absent or of another type.
    std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(
                display, window, property, 0, 1, False, type, &actualType, &format, &count, &after, &data)
            != Success)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (data && actualType == type && format == 32 && count == 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        return value;
    }

    bool hasClass(Display* display, Window window, XClassHint& hint)
    {
        return XGetClassHint(display, window, &hint) != 0;
    }

} // namespace

X11Workspace::X11Workspace(Platform::Async::MainLoop& loop, std::string displayName)
    : m_loop(loop)
    , m_displayName(std::move(displayName))
{
    m_display = X11Display::open(m_displayName);
    if (!m_display)
        Platform::Foundation::Logger("org.tavrin.desktop", "Workspace").warning("cannot open the X display");
}

X11Workspace::~X11Workspace()
{
    stopWatcher();
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<RunningApplication> X11Workspace::applicationOfWindow(Display* display, unsigned long window)
{
    if (window == None)
        return std::nullopt;
    X11ErrorTrap trap(display); // the window may be gone by now
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    // Focus may sit on a child of the top-level window: walk up to the one with WM_CLASS.
    Window current = window;
    for (int depth = 0; depth < 32 && current != None; ++depth) {
        XClassHint hint {};
        if (hasClass(display, current, hint)) {
            RunningApplication application;
            application.window = current;
            application.instanceName = hint.res_name ? hint.res_name : "";
            application.bundleIdentifier = hint.res_class ? hint.res_class : "";
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
            application.processIdentifier
                = static_cast<std::int64_t>(cardinalProperty(display, current, pidAtom, XA_CARDINAL).value_or(0));
            if (trap.sync() != 0)
                return std::nullopt;
            return application;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        current = parent;
    }
    return std::nullopt;
}

std::optional<RunningApplication> X11Workspace::activeApplication(Display* display)
{
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Window root = DefaultRootWindow(display);
    if (auto active = cardinalProperty(display, root, activeAtom, XA_WINDOW))
        return applicationOfWindow(display, *active);
    // No EWMH window manager: the focus window stands in.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return std::nullopt;
    return applicationOfWindow(display, focus);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    if (!m_display)
        return std::nullopt;
    return activeApplication(m_display);
}

bool X11Workspace::activate(const RunningApplication& application)
{
    if (!m_display || application.window == 0)
        return false;
    const Window root = DefaultRootWindow(m_display);
    const Atom activeAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    X11ErrorTrap trap(m_display);
    if (cardinalProperty(m_display, root, activeAtom, XA_WINDOW)) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = application.window;
        event.xclient.message_type = activeAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager-like tool: window managers honour it
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(m_display, application.window);
        XSetInputFocus(m_display, application.window, RevertToParent, CurrentTime);
    }
    return trap.sync() == 0;
}

bool X11Workspace::isTerminated(const RunningApplication& application)
{
    if (application.processIdentifier > 0)
        return ::kill(static_cast<pid_t>(application.processIdentifier), 0) != 0 && errno == ESRCH;
    if (!m_display || application.window == 0)
        return true;
    X11ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(m_display, application.window, &attributes) != 0;
    return trap.sync() != 0 || !exists;
}

void X11Workspace::setOnActivation(ActivationHandler handler)
{
    stopWatcher();
    if (!handler || !m_display)
        return;
    m_handler = std::make_shared<ActivationHandler>(std::move(handler));
    startWatcher();
}

void X11Workspace::startWatcher()
{
    Display* display = X11Display::open(m_displayName);
    if (!display)
        return;
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    std::weak_ptr<ActivationHandler> weak = m_handler;
    Platform::Async::MainLoop* loop = &m_loop;
    // Read before the thread runs, so a change right after this call is seen as one.
    std::optional<RunningApplication> initial = activeApplication(display);
    m_watcher.start("org.tavrin.desktop.x11workspace",
        [display, weak, loop, last = std::move(initial)](Platform::Async::FdWatchingThread::Waiter& waiter) mutable {
            const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            while (true) {
                bool changed = false;
                X11Display::drainEvents(display, [&](XEvent& event) {
                    changed = changed || (event.type == PropertyNotify && event.xproperty.atom == activeAtom);
                });
                if (changed) {
                    std::optional<RunningApplication> now = activeApplication(display);
                    if (now && now != last)
                        loop->post([weak, application = *now] {
                            if (auto handler = weak.lock())
                                (*handler)(application);
                        });
                    last = now;
                }
                if (XQLength(display) > 0)
                    continue; // the queries above may have queued events
                if (!X11Display::waitForEvents(display, waiter))
                    break;
            }
            XCloseDisplay(display);
        });
}

void X11Workspace::stopWatcher()
{
    m_handler.reset();
    m_watcher.stop();
}

} // namespace Platform::Desktop
