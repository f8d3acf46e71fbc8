// QtDesignTokensTest.cpp - the tokens as Qt colours, fonts and easing curves.
#include "TavrinMac/ShellQt/QtDesignTokens.h"

#include "TavrinMac/Shell/Motion.h"
#include "TavrinMac/Shell/Palette.h"
#include "TavrinMac/Shell/TypeScale.h"
#include "WidgetTestRig.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

using namespace TavrinMac;

TEST(QtDesignTokens, coloursResolveByAppearanceAndCarryTheAskedOpacity)
{
    EXPECT_EQ(QtDesignTokens::color(Palette::paper, false), QColor(0xF5, 0xF2, 0xEC));
    EXPECT_EQ(QtDesignTokens::color(Palette::paper, true), QColor(0x1A, 0x1A, 0x18));
    EXPECT_EQ(QtDesignTokens::color(Palette::success, false), QtDesignTokens::color(Palette::success, true));
    EXPECT_EQ(QtDesignTokens::color(Palette::success, true).rgb(), QColor(0x1A, 0xA1, 0x67).rgb());
    const QColor faint = QtDesignTokens::color(Palette::ink, false, 0.24);
    EXPECT_NEAR(faint.alphaF(), 0.24, 1.0 / 255);
    EXPECT_EQ(faint.rgb(), QColor(0x1A, 0x1A, 0x18).rgb());
}

TEST(QtDesignTokens, fontsTakeTheTokensPixelSizeWeightAndDesign)
{
    Tavrin::Testing::widgetApplication();
    const QFont body = QtDesignTokens::font(TypeScale::body);
    EXPECT_EQ(body.pixelSize(), 15);
    EXPECT_EQ(body.weight(), QFont::Normal);
    EXPECT_EQ(QtDesignTokens::font(TypeScale::display).weight(), QFont::Light);
    EXPECT_EQ(QtDesignTokens::font(TypeScale::title).weight(), QFont::Medium);
    const QFont caption = QtDesignTokens::font(TypeScale::monoCaption);
    EXPECT_EQ(caption.pixelSize(), 11);
    EXPECT_EQ(caption.weight(), QFont::Medium);
    EXPECT_TRUE(QFontInfo(caption).fixedPitch()) << "the desktop's fixed font";
    EXPECT_FALSE(QFontInfo(body).fixedPitch());
    // A symbol token gives no weight: the desktop font keeps its own.
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(QtDesignTokens::font(TypeScale::iconMedium).weight(), general.weight());
    EXPECT_EQ(QtDesignTokens::font(TypeScale::iconMedium).pixelSize(), 15);
}

TEST(QtDesignTokens, easeInOutIsSymmetricAndThePressSpringOvershootsThenSettles)
{
    const QEasingCurve standard = QtDesignTokens::easing(Motion::standard);
    EXPECT_EQ(QtDesignTokens::duration(Motion::standard), std::chrono::milliseconds(250));
    EXPECT_EQ(QtDesignTokens::duration(Motion::quick), std::chrono::milliseconds(150));
    EXPECT_NEAR(standard.valueForProgress(0.5), 0.5, 1e-3);
    EXPECT_LT(standard.valueForProgress(0.1), 0.1) << "slow start";
    EXPECT_GT(standard.valueForProgress(0.9), 0.9) << "slow end";
    EXPECT_NEAR(standard.valueForProgress(1), 1, 1e-9);

    const QEasingCurve press = QtDesignTokens::easing(Motion::press);
    const auto settle = QtDesignTokens::duration(Motion::press);
    // ln(1000) x 0.22 / (2 pi x 0.65)
    EXPECT_EQ(settle, std::chrono::milliseconds(372));
    double peak = 0;
    for (int step = 0; step <= 100; ++step)
        peak = std::max(peak, press.valueForProgress(step / 100.0));
    // A damping fraction of 0.65 overshoots by e^(-pi 0.65 / sqrt(1 - 0.65^2)), about 6.8 %.
    EXPECT_NEAR(peak, 1.068, 0.005);
    EXPECT_EQ(press.valueForProgress(0), 0);
    EXPECT_EQ(press.valueForProgress(1), 1);
    EXPECT_NEAR(press.valueForProgress(0.99), 1, 1e-3);
}
