// Workspace.cpp - helpers shared by every workspace backend.
#include "Platform/Desktop/Workspace/Workspace.h"

#include <unistd.h>

namespace Platform::Desktop {

bool Workspace::isActive(const RunningApplication& application)
{
    const std::optional<RunningApplication> front = frontmostApplication();
    if (!front)
        return false;
    if (front->window != 0 && application.window != 0)
        return front->window == application.window;
    return application.processIdentifier != 0 && front->processIdentifier == application.processIdentifier;
}

std::int64_t Workspace::currentProcessIdentifier() { return static_cast<std::int64_t>(::getpid()); }

} // namespace Platform::Desktop
