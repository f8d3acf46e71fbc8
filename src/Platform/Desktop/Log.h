// Log.h - the log channels of Platform/Desktop, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace Platform::Desktop::Log {

inline const Platform::Foundation::Logger& hotKeys()
{
    static const Platform::Foundation::Logger log("org.tavrin.desktop", "HotKeys");
    return log;
}

inline const Platform::Foundation::Logger& input()
{
    static const Platform::Foundation::Logger log("org.tavrin.desktop", "Input");
    return log;
}

inline const Platform::Foundation::Logger& launcher()
{
    static const Platform::Foundation::Logger log("org.tavrin.desktop", "Launcher");
    return log;
}

inline const Platform::Foundation::Logger& sleep()
{
    static const Platform::Foundation::Logger log("org.tavrin.desktop", "Sleep");
    return log;
}

} // namespace Platform::Desktop::Log
