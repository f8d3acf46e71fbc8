// Log.h - the log channels of TavrinMac/Views, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::ViewsLog {

inline const Platform::Foundation::Logger& history()
{
    static const Platform::Foundation::Logger log("org.tavrin.views", "History");
    return log;
}

inline const Platform::Foundation::Logger& modelCatalog()
{
    static const Platform::Foundation::Logger log("org.tavrin.views", "ModelCatalog");
    return log;
}

} // namespace TavrinMac::ViewsLog
