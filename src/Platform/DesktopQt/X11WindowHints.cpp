// X11WindowHints.cpp - _NET_WM_STATE and _NET_WM_DESKTOP through Qt's X11 connection.
#include "Platform/DesktopQt/X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Platform::DesktopQt {

namespace {

    Display* x11Display()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 ? x11->display() : nullptr;
    }

    constexpr const char* wishedStates[]
        = { "_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" };

} // namespace

void X11WindowHints::setStickyAboveBeforeMapping(QWindow& window)
{
    Display* display = x11Display();
    if (!display)
        return;
    const ::Window id = static_cast<::Window>(window.winId());
    Atom states[std::size(wishedStates)];
    for (std::size_t index = 0; index < std::size(wishedStates); ++index)
        states[index] = XInternAtom(display, wishedStates[index], False);
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
        reinterpret_cast<const unsigned char*>(states), int(std::size(states)));
    // Every desktop.
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XFlush(display);
}

void X11WindowHints::requestStickyAbove(QWindow& window)
{
    Display* display = x11Display();
    if (!display)
        return;
    const ::Window id = static_cast<::Window>(window.winId());
    const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    // Two states per message; 1 = add, source 2 = a pager or similar.
    for (std::size_t index = 0; index < std::size(wishedStates); index += 2) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = netWmState;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, wishedStates[index], False));
        event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, wishedStates[index + 1], False));
        event.xclient.data.l[3] = 2;
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XEvent desktop {};
    desktop.xclient.type = ClientMessage;
    desktop.xclient.window = id;
    desktop.xclient.message_type = XInternAtom(display, "_NET_WM_DESKTOP", False);
    desktop.xclient.format = 32;
    desktop.xclient.data.l[0] = 0xFFFFFFFF;
    desktop.xclient.data.l[1] = 2;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &desktop);
    XFlush(display);
}

} // namespace Platform::DesktopQt
