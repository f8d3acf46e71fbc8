// X11Display.h - opening an X display by name, and the event pump of a thread that owns its connection.
//
// The pump functions belong to the thread that owns the connection: it drains what is queued, then
// waits for more (or for its FdWatchingThread to be woken or stopped).
#pragma once

#include "Platform/Async/FdWatchingThread.h"

#include <functional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace Platform::Foundation {
class Logger;
}

namespace Platform::Desktop {

class X11Display {
public:
    // Opens the display `name`, or $DISPLAY when it is empty; nullptr when it cannot be opened.
    static Display* open(const std::string& name);

    // Hands every queued event to `handle`. A keymap change refreshes Xlib's keymap first, so key
    // lookups on this connection stay right; `handle` does not see it.
    static void drainEvents(Display* display, const std::function<void(XEvent&)>& handle);

    // Waits until the connection has input: true to go on; false when the thread is to end or the
    // connection closed.
    static bool waitForEvents(Display* display, Platform::Async::FdWatchingThread::Waiter& waiter);
    // The same, logging `closedWarning` when the connection closed.
    static bool waitForEvents(Display* display, Platform::Async::FdWatchingThread::Waiter& waiter,
        const Platform::Foundation::Logger& logger, std::string_view closedWarning);
};

} // namespace Platform::Desktop
