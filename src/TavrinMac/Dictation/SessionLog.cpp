#include "TavrinMac/Dictation/SessionLog.h"

namespace TavrinMac {

const Platform::Foundation::Logger& sessionLog()
{
    static const Platform::Foundation::Logger instance("Tavrin", "Session");
    return instance;
}

} // namespace TavrinMac
