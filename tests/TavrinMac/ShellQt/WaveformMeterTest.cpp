// WaveformMeterTest.cpp - how many bars the meter draws, where, and in which colour.
#include "TavrinMac/ShellQt/WaveformMeter.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"
#include "WidgetTestRig.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

TEST(WaveformMeter, fitsItsBarsToTheWidthCentredAndArchShaped)
{
    DesignRig rig;
    WaveformMeter meter(rig.design, true);
    const std::vector<std::pair<int, int>> widths { { 80, 11 }, { 220, 31 }, { 81, 12 }, { 20, 5 } };
    for (const auto& [width, count] : widths) {
        meter.resize(width, 44);
        EXPECT_EQ(meter.barCount(), count) << width;
    }
    meter.resize(80, 44);
    meter.setLevel(1);
    const std::vector<QRectF> bars = meter.barRects();
    ASSERT_EQ(bars.size(), 11u);
    EXPECT_NEAR(bars[5].height(), 26, 1e-4) << "the middle bar at full level";
    EXPECT_NEAR(bars[0].height(), 17.2, 1e-4);
    EXPECT_NEAR(bars[5].center().y(), 22, 1e-9) << "centred in the row";
    EXPECT_NEAR(bars[0].left(), 3, 1e-9) << "74 of 80 pixels, centred";
    EXPECT_NEAR(bars[1].left() - bars[0].left(), 7, 1e-9);
}

TEST(WaveformMeter, isRedWhileRecordingAndGreyWhileProcessing)
{
    DesignRig rig;
    WaveformMeter meter(rig.design, true);
    meter.resize(80, 44);
    meter.setLevel(1);
    const auto middle = [&] { return meter.grab().toImage().pixelColor(40, 22).rgb(); };
    EXPECT_EQ(middle(), rig.design.color(Palette::recording).rgb());
    meter.setActive(false);
    EXPECT_EQ(middle(), rig.design.color(Palette::inkSecondary).rgb());
    rig.appearance.setDark(true);
    EXPECT_EQ(middle(), rig.design.color(Palette::inkSecondary).rgb());
    EXPECT_NE(rig.design.color(Palette::inkSecondary).rgb(), QtDesignTokens::color(Palette::inkSecondary, false).rgb());
}

TEST(WaveformMeter, easesAShownMeterToANewLevel)
{
    DesignRig rig;
    WaveformMeter meter(rig.design, true);
    meter.resize(80, 44);
    meter.show();
    meter.setLevel(0.5f);
    EXPECT_EQ(meter.level(), 0.5f);
    EXPECT_EQ(meter.shownLevel(), 0.0f) << "the bars move there over Motion.quick";
}
