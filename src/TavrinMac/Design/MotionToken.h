// MotionToken.h - an animation of the design system: an ease-in-out curve of a duration, or a damped
// spring.
#pragma once

#include <chrono>

namespace TavrinMac {

struct MotionToken {
    enum class Curve { easeInOut, spring };

    Curve curve = Curve::easeInOut;
    // easeInOut: how long it runs.
    std::chrono::milliseconds duration { 0 };
    // spring: the response in seconds, the damping fraction and the blend duration.
    double response = 0;
    double dampingFraction = 0;
    double blendDuration = 0;

    friend constexpr bool operator==(const MotionToken&, const MotionToken&) = default;
};

} // namespace TavrinMac
