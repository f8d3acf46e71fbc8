// WaylandWorkspace.cpp - process liveness is all a Wayland client can tell.
#include "Platform/Desktop/Workspace/WaylandWorkspace.h"

#include <signal.h>

#include <cerrno>

namespace Platform::Desktop {

bool WaylandWorkspace::isTerminated(const RunningApplication& application)
{
    if (application.processIdentifier <= 0)
        return true;
    return ::kill(static_cast<pid_t>(application.processIdentifier), 0) != 0 && errno == ESRCH;
}

} // namespace Platform::Desktop
