// X11ErrorTrap.cpp - the process-wide X error handler and per-connection records.
#include "Platform/Desktop/Session/X11ErrorTrap.h"

#include "Platform/Foundation/Logger.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <string>

namespace Platform::Desktop {

namespace {
    std::mutex gMutex;
    std::map<Display*, int> gTrapped; // connection -> first error code (0 none)
    std::once_flag gInstalled;

    int onXError(Display* display, XErrorEvent* event)
    {
        {
            std::lock_guard lock(gMutex);
            auto it = gTrapped.find(display);
            if (it != gTrapped.end()) {
                if (it->second == 0)
                    it->second = event->error_code;
                return 0;
            }
        }
        Platform::Foundation::Logger("org.tavrin.desktop", "Desktop")
            .warning(
                "X error " + std::to_string(event->error_code) + " on request " + std::to_string(event->request_code));
        return 0;
    }
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
{
    std::call_once(gInstalled, [] { XSetErrorHandler(onXError); });
    XSync(m_display, False);
    std::lock_guard lock(gMutex);
    gTrapped[m_display] = 0;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    std::lock_guard lock(gMutex);
    gTrapped.erase(m_display);
}

int X11ErrorTrap::sync()
{
    XSync(m_display, False);
    std::lock_guard lock(gMutex);
    int& code = gTrapped[m_display];
    const int result = code;
    code = 0;
    return result;
}

} // namespace Platform::Desktop
