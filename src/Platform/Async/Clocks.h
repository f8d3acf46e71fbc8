// Clocks.h - the three clocks the system reads, injected so tests run in virtual time.
//
// continuous: counts through system sleep (CLOCK_BOOTTIME); monotonic: steady, stops in sleep;
// wall: calendar time. Implementations are safe to read from any thread.
#pragma once

#include <chrono>

namespace Platform::Async {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

// Seconds as a double, the unit the session code computes in.
inline Duration seconds(double value)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

inline double toSeconds(Duration value) { return std::chrono::duration<double>(value).count(); }

class Clocks {
public:
    virtual ~Clocks() = default;
    // Time since an arbitrary origin that keeps counting while the machine sleeps.
    virtual Duration continuousNow() const = 0;
    // Time since an arbitrary origin; does not count sleep.
    virtual Duration monotonicNow() const = 0;
    virtual WallTime wallNow() const = 0;
};

// The real clocks of the machine.
class SystemClocks final : public Clocks {
public:
    Duration continuousNow() const override;
    Duration monotonicNow() const override;
    WallTime wallNow() const override;

    static SystemClocks& shared();
};

} // namespace Platform::Async
