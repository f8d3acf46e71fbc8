// X11ErrorTrap.h - catches the X errors of one display connection around a few requests.
//
// Xlib reports errors through one process-wide handler; it is installed once and records the first
// error of each trapped connection. Errors of connections that no trap covers are logged (never
// fatal). A trap belongs to the thread that uses its connection.
#pragma once

typedef struct _XDisplay Display;

namespace Platform::Desktop {

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to process every request so far; returns the first error code seen since
    // the trap began (0 for none) and starts over.
    int sync();

private:
    Display* m_display;
};

} // namespace Platform::Desktop
