// Log.h - the log channels of TavrinMac/ShellSound, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::ShellSoundLog {

inline const Platform::Foundation::Logger& tones()
{
    static const Platform::Foundation::Logger log("org.tavrin.shellsound", "Tones");
    return log;
}

} // namespace TavrinMac::ShellSoundLog
