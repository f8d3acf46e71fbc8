// LevelMeter.cpp - bar count and bar heights of the floating bar's meter.
#include "TavrinMac/Shell/LevelMeter.h"

#include "TavrinMac/Shell/ShellNumbers.h"

#include <cmath>

namespace TavrinMac {

int LevelMeter::barCount(double width)
{
    const double fitting
        = std::floor(ShellNumbers::clamped((width + barSpacing) / (barWidth + barSpacing), maximumBarCount));
    const int count = static_cast<int>(fitting);
    return count < minimumBarCount ? minimumBarCount : count;
}

double WaveformBar::height(float level, int index, int count)
{
    // Single-precision pi and pi/2, rounded toward zero.
    constexpr float pi = 3.1415925f;
    constexpr float halfPi = 1.5707963f;
    const float clamped = ShellNumbers::unitLevel(level);
    const float theta = count < 2 ? halfPi : static_cast<float>(index) / static_cast<float>(count - 1) * pi;
    const float arch = clamped * (0.4f * std::sin(theta) + 0.6f);
    return static_cast<double>(arch) * LevelMeter::fullLevelHeight + LevelMeter::lowestBarHeight;
}

} // namespace TavrinMac
