/*
 * Exercises a loop that a test drives by hand: advance() moves virtual time and runs the timers
 * that fall due, while runUntilIdle() runs posted functions and returns how many ran. No test
 * waits in real time, so due times and clock readings can be compared exactly.
 */
#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Platform::Async;

TEST(ManualLoop, runsTimersInDueOrderAtTheirOwnVirtualTime)
{
    ManualLoop loop;
    std::vector<std::pair<int, Duration>> ran;
    const Duration start = loop.now();
    loop.postAfter(seconds(2), [&] { ran.emplace_back(2, loop.now() - start); });
    loop.postAfter(seconds(1), [&] { ran.emplace_back(1, loop.now() - start); });
    loop.postAfter(seconds(5), [&] { ran.emplace_back(5, loop.now() - start); });
    // The 1 s and 2 s timers fall due and the 5 s one stays pending. During each callback now()
    // reads that timer's own due time, not the 3 s target.
    loop.advance(3.0);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], std::make_pair(1, seconds(1)));
    EXPECT_EQ(ran[1], std::make_pair(2, seconds(2)));
    EXPECT_EQ(loop.now() - start, seconds(3));
    EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST(ManualLoop, cancelledTimerNeverRunsAndTimersPostedByTimersRunInTheSameAdvance)
{
    ManualLoop loop;
    int count = 0;
    TimerId doomed = loop.postAfter(seconds(1), [&] { count += 100; });
    // The outer timer runs at 1 s and posts one due at 2 s, which the single advance(2.0) must
    // still reach.
    loop.postAfter(seconds(1), [&] { loop.postAfter(seconds(1), [&] { ++count; }); });
    loop.cancel(doomed);
    loop.advance(2.0);
    EXPECT_EQ(count, 1);
}

TEST(ManualLoop, allClocksMoveTogether)
{
    ManualLoop loop;
    const Clocks& clocks = loop.clocks();
    auto wall = clocks.wallNow();
    auto continuous = clocks.continuousNow();
    loop.advance(0.25);
    EXPECT_EQ(clocks.wallNow() - wall, std::chrono::milliseconds(250));
    EXPECT_EQ(clocks.continuousNow() - continuous, std::chrono::milliseconds(250));
    EXPECT_EQ(clocks.monotonicNow(), clocks.continuousNow());
}

TEST(ManualLoop, functionsPostedFromOtherThreadsRunOnTheMainThread)
{
    ManualLoop loop;
    bool onMain = false;
    std::thread worker([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.post([&] { onMain = loop.isMainThread(); });
    });
    worker.join();
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_TRUE(onMain);
}
