// Log.h - the log channels of Platform/Preferences, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace Platform::Preferences::Log {

inline const Platform::Foundation::Logger& preferences()
{
    static const Platform::Foundation::Logger log("org.tavrin.preferences", "Preferences");
    return log;
}

} // namespace Platform::Preferences::Log
