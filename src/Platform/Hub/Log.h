// Log.h - the log channels of Platform/Hub, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace Platform::Hub::Log {

inline const Platform::Foundation::Logger& hub()
{
    static const Platform::Foundation::Logger log("org.tavrin.hub", "Hub");
    return log;
}

} // namespace Platform::Hub::Log
