// ProgressTest.cpp - a progress object's counts with children: each running child counts its fraction
// of its pending units, a finished one its whole pending units, and threads may drive children while
// another reads the parent.
#include "Ventriq/Results/Progress.h"

#include "Platform/Async/WorkerPool.h"

#include <gtest/gtest.h>

#include <latch>

using Ventriq::Progress;

namespace {

// pending is counted in the parent's units, total and completed in the child's own: { 40, 10, 1 }
// is a quarter of one parent unit.
struct ProgressChildCase {
    std::int64_t total;
    std::int64_t completed;
    std::int64_t pending;
};

// expectedCompleted takes in whole units only, while expectedFraction also includes the part done
// by running children.
struct ProgressParentCase {
    const char* name;
    std::int64_t total;
    std::int64_t completed;
    std::vector<ProgressChildCase> children;
    std::int64_t expectedCompleted;
    double expectedFraction;
    bool expectedFinished;
};

std::shared_ptr<Progress> makeCountedProgress(std::int64_t total, std::int64_t completed)
{
    auto progress = std::make_shared<Progress>();
    progress->setTotalUnitCount(total);
    progress->setCompletedUnitCount(completed);
    return progress;
}

} // namespace

TEST(Progress, aParentCountsRunningChildrenByFractionAndFinishedChildrenByTheirPendingUnits)
{
    // The fraction is the parent's completed units plus each running child's share, over the
    // total. One finished and one halfway child under a total of 2 give (1 + 0.5) / 2 = 0.75, with
    // just 1 unit completed. A child past its total, 12 of 10, counts as finished and adds its one
    // unit, not 1.2. A total of 0 gives fraction 0 and is never finished, even with a completed
    // child, and a fraction above 1 isn't cut off.
    const std::vector<ProgressParentCase> cases = {
        { "nothing to do", 0, 0, {}, 0, 0.0, false },
        { "own counts only", 4, 1, {}, 1, 0.25, false },
        { "own counts complete", 4, 4, {}, 4, 1.0, true },
        { "one child a quarter through", 2, 0, { { 40, 10, 1 } }, 0, 0.125, false },
        { "a child not started yet", 1, 0, { { 0, 0, 1 } }, 0, 0.0, false },
        { "one finished, one halfway", 2, 0, { { 40, 40, 1 }, { 40, 20, 1 } }, 1, 0.75, false },
        { "the only child finished", 1, 0, { { 16000, 16000, 1 } }, 1, 1.0, true },
        { "own units and a finished child of two", 3, 1, { { 5, 5, 2 } }, 3, 1.0, true },
        { "a child past its total", 2, 0, { { 10, 12, 1 } }, 1, 0.5, false },
        { "a finished child under a total of 0", 0, 0, { { 1, 1, 1 } }, 1, 0.0, false },
        { "more finished children than the total", 1, 0, { { 1, 1, 1 }, { 1, 1, 1 } }, 2, 2.0, true },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto parent = makeCountedProgress(entry.total, entry.completed);
        // The child's counts are set before it is added, so addChild must credit an already
        // finished child at once; no later update would do it.
        for (const auto& child : entry.children)
            parent->addChild(makeCountedProgress(child.total, child.completed), child.pending);
        EXPECT_EQ(parent->completedUnitCount(), entry.expectedCompleted);
        EXPECT_DOUBLE_EQ(parent->fractionCompleted(), entry.expectedFraction);
        EXPECT_EQ(parent->isFinished(), entry.expectedFinished);
    }

    // A grandchild's share reaches the top through its parent's fraction.
    auto top = makeCountedProgress(1, 0);
    auto middle = makeCountedProgress(2, 0);
    middle->addChild(makeCountedProgress(3, 3), 1);
    top->addChild(middle, 1);
    // The finished grandchild fills 1 of middle's 2 units, and middle's 0.5 fills half of top's
    // single unit.
    EXPECT_DOUBLE_EQ(top->fractionCompleted(), 0.5);
    EXPECT_FALSE(top->isFinished());
}

TEST(Progress, aFinishedChildIsLetGoSoItsLaterChangesNoLongerMoveTheParent)
{
    auto parent = makeCountedProgress(2, 0);
    auto child = makeCountedProgress(10, 10);
    parent->addChild(child, 1);
    EXPECT_EQ(parent->completedUnitCount(), 1);
    // The child now stands at 10 of 100. Were it still attached, the parent would drop from 0.5 to
    // 0.05.
    child->setTotalUnitCount(100);
    EXPECT_EQ(parent->completedUnitCount(), 1);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.5);
    // Setting the parent's own count replaces what its finished children had added.
    parent->setCompletedUnitCount(0);
    EXPECT_EQ(parent->completedUnitCount(), 0);
}

TEST(Progress, aParentReadWhileWorkersDriveItsChildrenNeverGoesBackAndEndsFinished)
{
    constexpr int workers = 4;
    constexpr std::int64_t steps = 200;
    auto parent = makeCountedProgress(workers, 0);
    std::vector<std::shared_ptr<Progress>> children;
    for (int worker = 0; worker < workers; ++worker) {
        children.push_back(makeCountedProgress(steps, 0));
        parent->addChild(children.back(), 1);
    }
    // One arrival more than there are workers: the reading thread joins the start too, so its
    // polling overlaps the updates. Both latches are declared outside the block and so outlive the
    // pool whose tasks use them.
    std::latch start(workers + 1);
    std::latch done(workers);
    {
        Platform::Async::WorkerPool pool(workers, "progress");
        for (int worker = 0; worker < workers; ++worker) {
            pool.submit([&, worker] {
                start.arrive_and_wait();
                for (std::int64_t step = 1; step <= steps; ++step)
                    children[std::size_t(worker)]->setCompletedUnitCount(step);
                done.count_down();
            });
        }
        start.arrive_and_wait();
        double last = 0.0;
        int wentBack = 0;
        // try_wait may on rare occasions return false although the count is zero, which here costs
        // only one more read. Each step moves the parent by 1/200 of a quarter, 0.00125, far above
        // the tolerance used below.
        while (!done.try_wait()) {
            const double fraction = parent->fractionCompleted();
            // A child's fraction turns into whole units when it finishes: allow the sums' rounding.
            if (fraction < last - 1e-12)
                ++wentBack;
            last = fraction;
        }
        EXPECT_EQ(wentBack, 0);
    }
    EXPECT_TRUE(parent->isFinished());
    // Each child's last step turned its share into one whole unit, so the four finished children
    // make up the full count.
    EXPECT_EQ(parent->completedUnitCount(), workers);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 1.0);
}
