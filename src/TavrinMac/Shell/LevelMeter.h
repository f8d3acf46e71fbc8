// LevelMeter.h - the floating bar's level meter: how many bars fit, and each bar's arch-shaped height.
//
// Every bar follows the same level; the arch factor runs from 0.6 at the ends to 1.0 in the middle.
#pragma once

namespace TavrinMac {

struct LevelMeter {
    static constexpr double barWidth = 4;
    static constexpr double barSpacing = 3;
    static constexpr int minimumBarCount = 5;
    // More bars than any screen can hold; keeps a huge width from overflowing the count.
    static constexpr int maximumBarCount = 4096;
    static constexpr double lowestBarHeight = 4;
    static constexpr double fullLevelHeight = 22;

    // The bars that fit `width` at a pitch of 7, at least 5 (a NaN or negative width gives 5).
    static int barCount(double width);
};

struct WaveformBar {
    // The height of bar `index` of `count` at `level` (clamped to [0, 1]; NaN counts as 0):
    // level x (0.4 sin(theta) + 0.6) x 22 + 4, the arch part in single precision as the meter draws it.
    static double height(float level, int index, int count);
};

} // namespace TavrinMac
