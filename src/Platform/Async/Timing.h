// Timing.h - durations measured on the steady clock, and the reference date of absolute times.
//
// Measured timings (how long a stage took) read the machine's clock directly; what is scheduled reads
// the injected Clocks instead, so tests run it in virtual time.
#pragma once

#include <chrono>

namespace Platform::Async {

// Seconds since `start` on the steady clock. Any thread.
inline double elapsedSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 1 January 2001 on the Unix epoch: the reference date of absolute times.
inline constexpr std::chrono::seconds referenceDateOffset { 978307200 };

} // namespace Platform::Async
