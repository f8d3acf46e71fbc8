// QtDesignTokens.h - the design tokens in Qt's terms: colours as QColor, fonts as QFont, animations as an
// easing curve and a duration. Every widget of the shell, onboarding and views draws with these.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"
#include "TavrinMac/Design/FontToken.h"
#include "TavrinMac/Design/MotionToken.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>

#include <chrono>

namespace TavrinMac {

struct QtDesignTokens {
    // The opaque sRGB colour.
    static QColor color(Color color);
    // The token's light or dark value, at `opacity` (1 is the token itself).
    static QColor color(const DynamicColor& token, bool isDark, double opacity = 1);

    // The desktop's general font (or its fixed font for the monospaced design) at the token's size in
    // device-independent pixels, with the token's weight; without a weight the desktop font's own stays.
    static QFont font(const FontToken& token);

    // Ease in and out is the cubic Bezier (0.42, 0) (0.58, 1); a spring is the damped oscillator of its
    // response and damping fraction, run until it has settled within a thousandth.
    static QEasingCurve easing(const MotionToken& token);
    // How long an animation of the token runs: the duration, or a spring's settling time.
    static std::chrono::milliseconds duration(const MotionToken& token);

    // Progress of a spring released at 0 towards 1 after `seconds` (it may overshoot 1).
    static double springProgress(double seconds, double response, double dampingFraction);
    // Seconds until a spring's swings stay within a thousandth of its target.
    static double springSettlingSeconds(double response, double dampingFraction);
};

} // namespace TavrinMac
