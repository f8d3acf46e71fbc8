// AllSettledTest.cpp - every task's outcome in the order given, whatever the order they end in; failures
// stay with their task; cancelling the waiting task cancels every child.
#include "Platform/Async/AllSettled.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/SleepFor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Platform::Async;
using namespace std::chrono_literals;

namespace {

// `value` after `delay`, recording the order of endings; throws for a negative value. A cancelled sleep
// throws CancellationError.
Task<int> endsAfter(MainLoop& loop, Duration delay, int value, std::vector<int>* endings)
{
    const bool elapsed = co_await sleepFor(loop, delay);
    // A cancelled sleep answers false instead of throwing, so it is turned into an exception here.
    // That leaves before the push, so a cancelled task adds nothing to endings.
    if (!elapsed)
        throw CancellationError();
    // Recorded before the check for a negative value, so a failing task shows its place in endings
    // too: -2 is listed although its task throws.
    endings->push_back(value);
    if (value < 0)
        throw std::runtime_error("failed " + std::to_string(value));
    co_return value;
}

Task<void> collect(std::vector<Task<int>> tasks, std::vector<Settled<int>>* out, bool* done)
{
    // done is set after the outcomes are stored, so it also shows that the await returned normally
    // instead of throwing.
    auto waiting = allSettled(std::move(tasks));
    *out = co_await waiting;
    *done = true;
}

} // namespace

TEST(AllSettled, outcomesComeInTheGivenOrderAfterEveryTaskHasEnded)
{
    ManualLoop loop;
    std::vector<int> endings;
    std::vector<Task<int>> tasks;
    tasks.push_back(endsAfter(loop, 30ms, 1, &endings));
    tasks.push_back(endsAfter(loop, 20ms, -2, &endings));
    tasks.push_back(endsAfter(loop, 10ms, 3, &endings));
    std::vector<Settled<int>> outcomes;
    bool done = false;
    startTask(loop, collect(std::move(tasks), &outcomes, &done));
    loop.runUntilIdle();
    // At 20 ms the tasks of 10 and 20 ms have ended, the second with an error, but the 30 ms one
    // still sleeps. done must stay false: a failure does not cut the wait short.
    loop.advance(20ms);
    EXPECT_FALSE(done);
    loop.advance(10ms);
    ASSERT_TRUE(done);
    EXPECT_EQ(endings, (std::vector<int> { 3, -2, 1 }));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].value(), 1);
    EXPECT_STREQ(outcomes[1].errorAs<std::runtime_error>()->what(), "failed -2");
    EXPECT_EQ(outcomes[2].value(), 3);

    // No tasks: nothing to wait for.
    bool emptyDone = false;
    std::vector<Settled<int>> none;
    startTask(loop, collect({}, &none, &emptyDone));
    loop.runUntilIdle();
    EXPECT_TRUE(emptyDone);
    EXPECT_TRUE(none.empty());
}

TEST(AllSettled, cancellingTheWaitingTaskCancelsEveryChild)
{
    ManualLoop loop;
    std::vector<int> endings;
    std::vector<Task<int>> tasks;
    tasks.push_back(endsAfter(loop, 1h, 1, &endings));
    tasks.push_back(endsAfter(loop, 2h, 2, &endings));
    std::vector<Settled<int>> outcomes;
    bool done = false;
    auto handle = startTask(loop, collect(std::move(tasks), &outcomes, &done));
    // Brings both children to their sleeps, so the cancel meets tasks that are really waiting. The
    // clock is not advanced in this test, so neither sleep can run out.
    loop.runUntilIdle();
    handle.cancel();
    loop.runUntilIdle();
    // The cancelled parent still finishes: cancellation arrives as one outcome per child, not as
    // an exception out of the await.
    ASSERT_TRUE(done);
    EXPECT_TRUE(endings.empty());
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NE(outcomes[0].errorAs<CancellationError>(), nullptr);
    EXPECT_NE(outcomes[1].errorAs<CancellationError>(), nullptr);
}
