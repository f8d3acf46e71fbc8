// Log.h - the log channels of TavrinMac/ModelDownloads, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::ModelDownloadsLog {

inline const Platform::Foundation::Logger& modelDownload()
{
    static const Platform::Foundation::Logger log("org.tavrin.modeldownloads", "ModelDownload");
    return log;
}

} // namespace TavrinMac::ModelDownloadsLog
