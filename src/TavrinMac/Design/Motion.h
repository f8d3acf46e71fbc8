// Motion.h - the design system's three animation tokens. There is no reduce-motion token: each
// component decides what it does while animations are turned off.
#pragma once

#include "TavrinMac/Design/MotionToken.h"

namespace TavrinMac::Motion {

// Small state changes of the recording bar.
inline constexpr MotionToken quick { MotionToken::Curve::easeInOut, std::chrono::milliseconds(150), 0, 0, 0 };
// Panel and step transitions.
inline constexpr MotionToken standard { MotionToken::Curve::easeInOut, std::chrono::milliseconds(250), 0, 0, 0 };
// Press feedback of bar buttons and the pressable style.
inline constexpr MotionToken press { MotionToken::Curve::spring, std::chrono::milliseconds(0), 0.22, 0.65, 0 };

} // namespace TavrinMac::Motion
