// Log.h - the log channels of TavrinMac/Library, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::LibraryLog {

inline const Platform::Foundation::Logger& library()
{
    static const Platform::Foundation::Logger log("org.tavrin.library", "Library");
    return log;
}

} // namespace TavrinMac::LibraryLog
