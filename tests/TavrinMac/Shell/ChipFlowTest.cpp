#include "TavrinMac/Shell/ChipFlow.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TavrinMac;

TEST(ChipFlow, aChipThatMakesTheRowExactlyAsWideStaysInIt)
{
    const std::vector<Size> chips(3, Size { 40, 20 });
    const ChipFlow flow { 4 };
    ASSERT_EQ(ChipFlow::rows(chips, 128, 4).size(), 1u);
    EXPECT_EQ(flow.sizeThatFits(128, chips), (Size { 128, 20 }));

    const std::vector<ChipFlow::Row> wrapped = ChipFlow::rows(chips, 127, 4);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0], (ChipFlow::Row { { 0, 1 }, 84, 20 }));
    EXPECT_EQ(wrapped[1], (ChipFlow::Row { { 2 }, 40, 20 }));
    EXPECT_EQ(flow.sizeThatFits(127, chips), (Size { 84, 44 }));
}

TEST(ChipFlow, sizePassCoversNoChipsUnlimitedZeroAndOverwideProposals)
{
    const ChipFlow flow { 6 };
    EXPECT_EQ(flow.sizeThatFits(100, {}), (Size { 0, 0 }));
    const std::vector<Size> chips { { 30, 10 }, { 50, 16 }, { 20, 12 } };
    EXPECT_EQ(flow.sizeThatFits(std::nullopt, chips), (Size { 112, 16 })) << "no width: one row";
    EXPECT_EQ(flow.sizeThatFits(0, chips), (Size { 0, 10 + 16 + 12 + 2 * 6 })) << "every chip in its own row";
    const std::vector<Size> wide { { 300, 10 }, { 20, 10 } };
    EXPECT_EQ(flow.sizeThatFits(100, wide), (Size { 100, 26 })) << "an overwide chip gets a row of its own";
}

TEST(ChipFlow, placementLeftAlignsRowsAndCentresChipsVertically)
{
    const ChipFlow flow { 4 };
    const std::vector<Size> chips { { 40, 20 }, { 40, 10 }, { 60, 16 } };
    const std::vector<Rect> frames = flow.placeSubviews({ 10, 5, 100, 200 }, chips);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (Rect { 10, 5, 40, 20 }));
    EXPECT_EQ(frames[1], (Rect { 54, 10, 40, 10 })) << "centred in the 20-high row";
    EXPECT_EQ(frames[2], (Rect { 10, 29, 60, 16 })) << "the next row starts below the row and the spacing";
    EXPECT_TRUE(flow.placeSubviews({ 0, 0, 50, 50 }, {}).empty());
}
