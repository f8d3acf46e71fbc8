#include "Platform/Async/Clocks.h"

#include <time.h>

namespace Platform::Async {

Duration SystemClocks::continuousNow() const
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

Duration SystemClocks::monotonicNow() const
{
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

WallTime SystemClocks::wallNow() const { return std::chrono::system_clock::now(); }

SystemClocks& SystemClocks::shared()
{
    static SystemClocks clocks;
    return clocks;
}

} // namespace Platform::Async
