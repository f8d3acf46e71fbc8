// X11Display.cpp - XOpenDisplay by name, XPending/XNextEvent draining and a poll on the connection.
#include "Platform/Desktop/Session/X11Display.h"

#include "Platform/Foundation/Logger.h"

#include <X11/Xlib.h>

#include <poll.h>

namespace Platform::Desktop {

namespace {

    bool waitOnConnection(Display* display, Platform::Async::FdWatchingThread::Waiter& waiter,
        const Platform::Foundation::Logger* logger, std::string_view closedWarning)
    {
        pollfd fds[1] = { { ConnectionNumber(display), POLLIN, 0 } };
        if (!waiter.wait(fds))
            return false;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            if (logger)
                logger->warning(closedWarning);
            return false;
        }
        return true;
    }

} // namespace

Display* X11Display::open(const std::string& name) { return XOpenDisplay(name.empty() ? nullptr : name.c_str()); }

void X11Display::drainEvents(Display* display, const std::function<void(XEvent&)>& handle)
{
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        handle(event);
    }
}

bool X11Display::waitForEvents(Display* display, Platform::Async::FdWatchingThread::Waiter& waiter)
{
    return waitOnConnection(display, waiter, nullptr, {});
}

bool X11Display::waitForEvents(Display* display, Platform::Async::FdWatchingThread::Waiter& waiter,
    const Platform::Foundation::Logger& logger, std::string_view closedWarning)
{
    return waitOnConnection(display, waiter, &logger, closedWarning);
}

} // namespace Platform::Desktop
