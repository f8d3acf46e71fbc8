// Log.h - the log channels of TavrinMac/Shell, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::ShellLog {

inline const Platform::Foundation::Logger& application()
{
    static const Platform::Foundation::Logger log("org.tavrin.shell", "Application");
    return log;
}

} // namespace TavrinMac::ShellLog
