// SessionLog.h - the log channel of the dictation session.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac {

// "Tavrin" / "Session". Never given dictated text. Any thread.
const Platform::Foundation::Logger& sessionLog();

} // namespace TavrinMac
