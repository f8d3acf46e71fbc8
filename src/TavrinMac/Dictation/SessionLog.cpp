/*
 * Keeps one logger for the dictation session, built on the first call.
 */
#include "TavrinMac/Dictation/SessionLog.h"

namespace TavrinMac {

const Platform::Foundation::Logger& sessionLog()
{
    static const Platform::Foundation::Logger instance("org.tavrin.dictation", "Session");
    return instance;
}

} // namespace TavrinMac
