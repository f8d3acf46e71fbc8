/*
 * Checks the cache of noise tiles, which holds one entry for each backing scale. Warming a scale
 * queues a job on the workers, and its result enters the cache only when the main loop runs; until
 * then the scale is listed as warming. A display change empties the cache, raises the epoch and
 * starts again, so that a job from an earlier epoch delivers nothing. Most of the cache tests step
 * the workers and the loop by hand to stop between these stages, and one uses real threads. The
 * tile contents and opacities come from static functions and need no rig.
 */
#include "TavrinMac/Shell/GrainTiles.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/WorkerPool.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

using namespace TavrinMac;

namespace {

struct GrainRig {
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue workers;
    FakeScreenInfo screens;
    FakeAccessibilitySettings accessibility;
    std::shared_ptr<GrainTiles> tiles;
    int changes = 0;

    GrainRig()
    {
        // The main display's scale is 1, so a display change asks for 1.0 even if nobody warmed
        // it.
        screens.displays = { Screen { "one", { 0, 0, 1280, 800 }, { 0, 0, 1280, 770 }, 1 } };
        tiles = GrainTiles::create(loop, workers, screens);
        tiles->setOnChange([this] { ++changes; });
    }
    void settle()
    {
        // A job that runs posts to the loop, so both are run again until neither has done
        // anything. The sum always evaluates both sides, whereas || would skip the loop whenever a
        // job had run.
        while (workers.runAll() + loop.runUntilIdle() > 0) { }
    }
};

} // namespace

TEST(GrainTiles, oneJobPerScaleAndTheTilesArriveOnTheMainLoop)
{
    GrainRig rig;
    rig.tiles->warm(2.0);
    rig.tiles->warm(2.0);
    rig.tiles->warm(1.0);
    // The second request for 2.0 finds the scale already warming and adds no job.
    EXPECT_EQ(rig.workers.pendingCount(), 2u);
    EXPECT_TRUE(rig.tiles->warming().contains(2.0));
    EXPECT_TRUE(rig.tiles->tiles().empty()) << "a surface never waits: paper alone until then";
    rig.settle();
    EXPECT_EQ(rig.tiles->tiles().size(), 2u);
    EXPECT_TRUE(rig.tiles->warming().empty());
    // One call for each scale that arrived, not one for each request.
    EXPECT_EQ(rig.changes, 2);
    rig.tiles->warm(2.0);
    EXPECT_EQ(rig.workers.pendingCount(), 0u) << "cached scales start no job";
}

TEST(GrainTiles, aDisplayChangeDropsResultsOfEarlierJobsAndRemakesTheScales)
{
    GrainRig rig;
    rig.tiles->warm(3.0);
    rig.settle();
    // At the change 3.0 is cached and 2.0 only queued. So 3.0 is made again together with the
    // display's 1.0, while 2.0 is not asked for anew.
    rig.tiles->warm(2.0); // still running when the displays change
    rig.screens.announceChange();
    EXPECT_TRUE(rig.tiles->tiles().empty());
    EXPECT_EQ(rig.tiles->epoch(), 1);
    EXPECT_EQ(rig.tiles->warming(), (std::set<double> { 1.0, 3.0 })) << "cached scales and the main display's";

    // Jobs run in the order they were queued, so the first is the one from before the change.
    ASSERT_TRUE(rig.workers.runNext()); // the stale job for 2.0
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.tiles->tiles().contains(2.0)) << "a result from before the change is dropped";
    rig.settle();
    EXPECT_EQ(rig.tiles->tiles().size(), 2u);
    EXPECT_TRUE(rig.tiles->tiles().contains(1.0));
    EXPECT_TRUE(rig.tiles->tiles().contains(3.0));
}

TEST(GrainTiles, nothingIsMadeWhileTheGrainIsOff)
{
    GrainRig rig;
    rig.accessibility.setReduceTransparency(true);
    rig.tiles->warm(2.0, rig.accessibility);
    // Switched back before the other setting goes on, so that each is shown to stop the grain by
    // itself.
    rig.accessibility.setReduceTransparency(false);
    rig.accessibility.setIncreasedContrast(true);
    rig.tiles->warm(2.0, rig.accessibility);
    EXPECT_EQ(rig.workers.pendingCount(), 0u);
    rig.accessibility.setIncreasedContrast(false);
    rig.tiles->warm(2.0, rig.accessibility);
    // The refused requests left no mark on 2.0; otherwise this one would be taken for a repeat and
    // start nothing.
    EXPECT_EQ(rig.workers.pendingCount(), 1u);
}

TEST(GrainTiles, unusableScalesAreNotCached)
{
    GrainRig rig;
    // The scales are keys of an ordered set, and NaN has no place in an ordering.
    for (double scale :
        { 0.0, -1.0, 17.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        rig.tiles->warm(scale);
    EXPECT_EQ(rig.workers.pendingCount(), 0u);
}

TEST(GrainTiles, tileSizesFollowTheBackingScale)
{
    struct Case {
        double scale;
        double coarse;
        double fine;
    };
    // The fine tile is 256 pixels divided by the scale: 128 points at 2 and about 85.3 at 3. Scale
    // 0.5 is treated as 1, so it gives 256 and not 512.
    for (const Case& c :
        { Case { 1, 192, 256 }, Case { 2, 192, 128 }, Case { 3, 128, 256.0 / 3 }, Case { 0.5, 192, 256 } }) {
        EXPECT_NEAR(GrainTiles::makeCoarseTile(c.scale).pointSize, c.coarse, 1e-9) << c.scale;
        EXPECT_NEAR(GrainTiles::makeFineTile(c.scale).pointSize, c.fine, 1e-9) << c.scale;
    }
    const GrainTile coarse = GrainTiles::makeCoarseTile(2);
    // At scale 2 these 192 pixels cover 192 points, so each coarse grain spans two device pixels.
    EXPECT_EQ(coarse.pixels, 192);
    // One byte for each pixel of a square tile.
    EXPECT_EQ(coarse.grey.size(), 192u * 192u);
    EXPECT_EQ(GrainTiles::makeFineTile(2).grey.size(), 256u * 256u);
}

TEST(GrainTiles, noiseIsSeededGreyWithTwoDifferentTiles)
{
    const GrainTile first = GrainTiles::makeFineTile(1);
    EXPECT_EQ(GrainTiles::makeFineTile(1), first) << "the same scale gives the same tile";
    const GrainTile coarse = GrainTiles::makeCoarseTile(1);
    EXPECT_NE(std::vector<std::uint8_t>(coarse.grey.begin(), coarse.grey.begin() + 192),
        std::vector<std::uint8_t>(first.grey.begin(), first.grey.begin() + 192))
        << "the tiles show different parts of the noise";
    double sum = 0;
    // Each starts at the opposite end of the range, so the first value replaces it.
    std::uint8_t low = 255, high = 0;
    for (std::uint8_t v : first.grey) {
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_NEAR(sum / static_cast<double>(first.grey.size()), 127.5, 3) << "centred on mid-grey";
    // A flat grey tile would pass the check of the mean, so the spread is checked too.
    EXPECT_LT(low, 100);
    EXPECT_GT(high, 155);
}

TEST(GrainTiles, layerOpacitiesAreThreeQuartersInTheDark)
{
    EXPECT_DOUBLE_EQ(GrainTiles::layerOpacity(GrainTiles::Layer::coarse, 1, false), 0.018);
    EXPECT_DOUBLE_EQ(GrainTiles::layerOpacity(GrainTiles::Layer::fine, 1, false), 0.044);
    // 0.018 x 0.75 = 0.0135 and 0.044 x 0.75 = 0.033, with a tolerance for the rounding of the
    // product.
    EXPECT_NEAR(GrainTiles::layerOpacity(GrainTiles::Layer::coarse, 1, true), 0.0135, 1e-12);
    EXPECT_NEAR(GrainTiles::layerOpacity(GrainTiles::Layer::fine, 1, true), 0.033, 1e-12);
}

TEST(GrainTiles, withoutADisplayTheMainScaleIsTwo)
{
    GrainRig rig;
    rig.screens.displays.clear();
    rig.screens.announceChange();
    // Nothing was cached, so the set holds only the fallback for the main display.
    EXPECT_EQ(rig.tiles->warming(), (std::set<double> { 2.0 }));
}

TEST(GrainTiles, tilesMadeOnWorkerThreadsArriveOnTheMainLoop)
{
    Platform::Async::ManualLoop loop;
    Platform::Async::WorkerPool workers(2, "org.tavrin.test.grain");
    FakeScreenInfo screens;
    auto tiles = GrainTiles::create(loop, workers, screens);
    for (double scale : { 1.0, 2.0, 3.0 })
        tiles->warm(scale);
    screens.announceChange(); // the jobs already running become stale; 2 (no display) is made again
    // The loop has not run yet, so no result had reached the cache before the change and 1 and 3
    // were not made again by it.
    tiles->warm(1.0);
    tiles->warm(3.0);
    // A result that gets lost ends in a failed expectation after 20 s and not in a test that
    // hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(tiles->tiles().size() == 3 && tiles->warming().empty()) && std::chrono::steady_clock::now() < deadline) {
        // The workers only post their results; they enter the cache when this thread runs the
        // loop.
        loop.runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_EQ(tiles->tiles().size(), 3u) << "1, 2 and 3 made again after the change";
    EXPECT_TRUE(tiles->warming().empty());
    EXPECT_EQ(tiles->epoch(), 1);
}
