// PoolingTest.cpp - max pooling over time, per channel, with the frame count of an unpadded window.
#include "Platform/Tensor/Pooling.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Platform::Tensor;

TEST(Pooling, maxPoolingTakesEachChannelsMaximumOverWholeWindowsOnly)
{
    // Two channels over eight frames; the last two frames fill no window of three and are dropped.
    const std::vector<float> frames { 1, -1, 5, -2, 3, -3, 0, 7, 0, 8, 2, 9, -4, 1, 6, 10 };
    const Tensor pooled = maxPool1d(Tensor::fromVector(frames, { 1, 8, 2 }), 3, 3);
    ASSERT_EQ(pooled.shape(), (Shape { 1, 2, 2 }));
    EXPECT_EQ(pooled.toFloats(), (std::vector<float> { 5, -1, 2, 9 }));
}

TEST(Pooling, frameCountFollowsTheUnpaddedWindowFormula)
{
    struct Case {
        std::int64_t length;
        int window;
        int stride;
        std::int64_t frames;
    };
    // The segmentation network's three stages, a window longer than the input, and overlapping windows.
    for (const Case& c : std::vector<Case> {
             { 15975, 3, 3, 5325 }, { 5321, 3, 3, 1773 }, { 1769, 3, 3, 589 }, { 2, 3, 3, 0 }, { 5, 3, 1, 3 } }) {
        const Tensor pooled = maxPool1d(Tensor::zeros({ 2, c.length, 1 }), c.window, c.stride);
        EXPECT_EQ(pooled.shape(), (Shape { 2, c.frames, 1 })) << c.length;
    }
    // Overlapping windows see their own frames, batch entries stay apart.
    const Tensor x = Tensor::fromVector(std::vector<float> { 1, 3, 2, 0, 4, 9, 8, 7 }, { 2, 4, 1 });
    EXPECT_EQ(maxPool1d(x, 2, 1).toFloats(), (std::vector<float> { 3, 3, 2, 9, 9, 8 }));
}
