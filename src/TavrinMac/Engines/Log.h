// Log.h - the log channels of TavrinMac/Engines, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::EnginesLog {

inline const Platform::Foundation::Logger& speechEngine()
{
    static const Platform::Foundation::Logger log("org.tavrin.engines", "SpeechEngine");
    return log;
}

} // namespace TavrinMac::EnginesLog
