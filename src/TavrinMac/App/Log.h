// Log.h - the log channels of TavrinMac/App, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::AppLog {

inline const Platform::Foundation::Logger& application()
{
    static const Platform::Foundation::Logger log("org.tavrin.app", "Application");
    return log;
}

inline const Platform::Foundation::Logger& modelSeed()
{
    static const Platform::Foundation::Logger log("org.tavrin.app", "ModelSeed");
    return log;
}

inline const Platform::Foundation::Logger& popover()
{
    static const Platform::Foundation::Logger log("org.tavrin.app", "Popover");
    return log;
}

inline const Platform::Foundation::Logger& services()
{
    static const Platform::Foundation::Logger log("org.tavrin.app", "Services");
    return log;
}

inline const Platform::Foundation::Logger& singleInstance()
{
    static const Platform::Foundation::Logger log("org.tavrin.app", "SingleInstance");
    return log;
}

} // namespace TavrinMac::AppLog
