/*
 * Checks the two calculations behind the level meter, how many bars fit a width and how tall each
 * one is, including widths and levels that are not usable numbers.
 */
#include "TavrinMac/Shell/LevelMeter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace TavrinMac;

TEST(LevelMeter, barCountFitsTheWidthAtAPitchOfSevenWithAtLeastFive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The last bar needs no gap after it, so n bars take 7n - 3: 12 bars need 81, and 80 holds
    // only 11. The cap keeps huge widths within an int.
    const std::vector<std::pair<double, int>> cases { { 80, 11 }, { 220, 31 }, { 81, 12 }, { 32, 5 }, { 10, 5 },
        { 0, 5 }, { -50, 5 }, { nan, 5 }, { 1e300, LevelMeter::maximumBarCount },
        { infinity, LevelMeter::maximumBarCount } };
    for (auto [width, count] : cases)
        EXPECT_EQ(LevelMeter::barCount(width), count) << "width " << width;
}

TEST(WaveformBar, heightsFormAnArchScaledByTheLevel)
{
    struct Case {
        float level;
        int index;
        int count;
        double height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The level is held between 0 and 1, with NaN as 0, and scales a rise of 22 above 4. The outer
    // bars get 0.6 of it: 4 + 22 x 0.5 x 0.6 = 10.6.
    const std::vector<Case> cases {
        { 1, 5, 11, 26 },
        { 1, 0, 11, 17.2 },
        { 1, 10, 11, 17.2 },
        { 0.5f, 5, 11, 15 },
        { 0.5f, 0, 11, 10.6 },
        { 0.5f, 10, 11, 10.6 },
        { 0, 5, 11, 4 },
        { -1, 5, 11, 4 },
        { nan, 5, 11, 4 },
        { 7, 5, 11, 26 },
        { std::numeric_limits<float>::infinity(), 5, 11, 26 },
        // A single bar stands in the middle of the arch.
        { 1, 0, 1, 26 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WaveformBar::height(c.level, c.index, c.count), c.height, 1e-5)
            << "level " << c.level << " bar " << c.index << " of " << c.count;
}

TEST(WaveformBar, theTallestBarFitsTheFortyFourPointRow)
{
    for (int count : { 5, 11, 31 }) {
        for (int index = 0; index < count; ++index)
            EXPECT_LE(WaveformBar::height(1, index, count), 26 + 1e-9);
    }
}
