// ShellNumbers.h - turns the doubles and floats the views compute with into safe values: a NaN, an
// infinity, a negative or a huge value becomes 0 or a cap, never an undefined conversion.
#pragma once

#include "Platform/Async/Clocks.h"

#include <chrono>
#include <cmath>

namespace TavrinMac::ShellNumbers {

// The longest delay the shell ever waits for: one day.
inline constexpr double maximumDelaySeconds = 86400;

// `value` within [0, cap]; NaN and negatives give 0, +infinity gives cap.
inline double clamped(double value, double cap)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    return value < cap ? value : cap;
}

// A delay in seconds as a duration within [0, one day].
inline Platform::Async::Duration delay(double seconds)
{
    return Platform::Async::seconds(clamped(seconds, maximumDelaySeconds));
}

// A level or fraction within [0, 1]; NaN gives 0.
inline float unitLevel(float value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    return value > 1 ? 1 : value;
}

} // namespace TavrinMac::ShellNumbers
