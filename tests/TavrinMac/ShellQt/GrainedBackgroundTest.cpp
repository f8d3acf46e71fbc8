// GrainedBackgroundTest.cpp - the paper colour alone until tiles arrive, grain over it afterwards, and
// never any grain (nor tiles asked for) under increased contrast or reduced transparency.
#include "TavrinMac/ShellQt/GrainedBackground.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"
#include "TavrinMac/ShellQt/GrainSurface.h"
#include "TavrinMac/ShellQt/WindowBackingScaleProbe.h"
#include "WidgetTestRig.h"

#include <gtest/gtest.h>

#include <set>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

struct GrainRig {
    QApplication& application = widgetApplication();
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue workers;
    FakeScreenInfo screens;
    std::shared_ptr<GrainTiles> tiles = GrainTiles::create(loop, workers, screens);
    FakeAppearance appearance;
    FakeAccessibilitySettings accessibility;
    DesignEnvironment design { appearance, accessibility, tiles.get() };

    void makeTiles()
    {
        workers.runAll();
        loop.runUntilIdle();
    }
};

// The distinct colours of a rendered widget.
std::set<QRgb> colours(QWidget& widget)
{
    const QImage picture = widget.grab().toImage();
    std::set<QRgb> result;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            result.insert(picture.pixel(x, y));
    return result;
}

} // namespace

TEST(GrainedBackground, showsThePaperAloneUntilTheTilesArriveThenTheGrain)
{
    for (bool dark : { false, true }) {
        GrainRig rig;
        rig.appearance.setDark(dark);
        QWidget content;
        content.resize(120, 60);
        GrainedBackground* background = GrainSurface { 1 }.apply(content, rig.design);
        content.show();
        EXPECT_EQ(background->size(), content.size()) << "fills its content";
        EXPECT_TRUE(background->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the content";
        ASSERT_NE(background->probe(), nullptr);
        EXPECT_EQ(rig.tiles->warming(), std::set<double> { background->windowScale() })
            << "its window's tiles are asked for";
        EXPECT_EQ(colours(content), std::set<QRgb> { rig.design.color(Palette::paper).rgb() });

        rig.makeTiles();
        EXPECT_EQ(background->layerCount(), 2);
        const std::set<QRgb> grained = colours(content);
        EXPECT_GT(grained.size(), 1u) << "grain over the paper, " << (dark ? "dark" : "light");
        content.resize(200, 90);
        EXPECT_EQ(background->size(), content.size()) << "follows its content";
    }
}

TEST(GrainedBackground, underIncreasedContrastOrReducedTransparencyIsPaperOnlyWithoutProbeOrTiles)
{
    for (bool contrast : { true, false }) {
        GrainRig rig;
        if (contrast)
            rig.accessibility.setIncreasedContrast(true);
        else
            rig.accessibility.setReduceTransparency(true);
        QWidget content;
        content.resize(120, 60);
        GrainedBackground* background = GrainSurface { 1 }.apply(content, rig.design);
        content.show();
        EXPECT_EQ(background->probe(), nullptr);
        EXPECT_TRUE(rig.tiles->warming().empty()) << "no tiles are made for it";
        EXPECT_EQ(colours(content), std::set<QRgb> { rig.design.color(Palette::paper).rgb() });

        // Tiles made for another surface do not bring the grain back.
        rig.tiles->warm(background->windowScale());
        rig.makeTiles();
        EXPECT_EQ(background->layerCount(), 0);
        EXPECT_EQ(colours(content), std::set<QRgb> { rig.design.color(Palette::paper).rgb() });

        // Turned back on live: the probe returns and the grain shows.
        rig.accessibility.setIncreasedContrast(false);
        rig.accessibility.setReduceTransparency(false);
        EXPECT_NE(background->probe(), nullptr);
        EXPECT_EQ(background->layerCount(), 2);
    }
}

TEST(GrainedBackground, asksForTheTilesOfTheScaleItsProbeReports)
{
    GrainRig rig;
    QWidget content;
    content.resize(50, 50);
    GrainedBackground* background = GrainSurface { 1 }.apply(content, rig.design);
    content.show();
    rig.makeTiles();
    background->setWindowScale(3);
    EXPECT_TRUE(rig.tiles->warming().contains(3.0));
    EXPECT_EQ(background->layerCount(), 0) << "the paper alone until the new scale's tiles arrive";
    rig.makeTiles();
    EXPECT_EQ(background->layerCount(), 2);
    ASSERT_TRUE(background->probe()->reportedScale());
    EXPECT_EQ(*background->probe()->reportedScale(), content.devicePixelRatioF());
}
