/*
 * Checks a one-shot result that keeps its first outcome, and a race that ends with the first side
 * to finish and cancels the other. Tasks are started with startCapturing on a ManualLoop, which
 * gives a handle and an outcome holding value, error and finish time. Because the tasks move on
 * only when the test runs the loop, completions, cancels and the loss of an owner can be placed
 * exactly between two steps.
 */
#include "Platform/Async/Race.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/OneShot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Platform::Async;
using namespace Tavrin::Testing;

namespace {

struct StalledError : std::runtime_error {
    StalledError()
        : std::runtime_error("stalled")
    {
    }
};

// Returns `value` after `delay`; records whether its sleep was cut short.
Task<int> valueAfter(MainLoop& loop, Duration delay, int value, bool* cutShort)
{
    // A cancelled sleep returns false instead of throwing, so a side that was cut short still goes
    // on to return its value. cutShort must stay valid until the task has ended.
    bool elapsed = co_await sleepFor(loop, delay);
    *cutShort = !elapsed;
    co_return value;
}

// The shot is passed by value, and its copies share one outcome: the test completes its own copy
// and this task receives the result.
Task<int> awaitShot(OneShot<int> shot)
{
    int value = co_await shot;
    co_return value;
}

} // namespace

TEST(OneShot, theFirstOutcomeWinsAndLaterOnesAreIgnored)
{
    enum class Step { value1, value2, failure };
    struct Case {
        std::vector<Step> steps;
        std::vector<bool> won;
        std::optional<int> value;
        // When true, the loop is not run before the steps, so the shot is settled before the task
        // reaches its co_await and must keep the outcome for it.
        bool beforeAwait;
    };
    // A value of nullopt means the failure won. In the second case fail() comes first, so
    // complete(1) returns false and the task ends with the error.
    const std::vector<Case> cases {
        { { Step::value1, Step::value2, Step::failure }, { true, false, false }, 1, false },
        { { Step::failure, Step::value1 }, { true, false }, std::nullopt, false },
        { { Step::value2, Step::value1 }, { true, false }, 2, true },
    };
    for (const Case& c : cases) {
        ManualLoop loop;
        OneShot<int> shot;
        auto started = startCapturing(loop, awaitShot(shot));
        if (!c.beforeAwait)
            loop.runUntilIdle();
        std::vector<bool> won;
        for (Step step : c.steps) {
            switch (step) {
            case Step::value1:
                won.push_back(shot.complete(1));
                break;
            case Step::value2:
                won.push_back(shot.complete(2));
                break;
            case Step::failure:
                won.push_back(shot.fail(StalledError()));
                break;
            }
        }
        loop.runUntilIdle();
        EXPECT_EQ(won, c.won);
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(started.outcome->value, c.value);
        EXPECT_EQ(started.outcome->error != nullptr, !c.value);
        // The shot stays settled after its awaiter has resumed, so a late completion is still
        // refused.
        EXPECT_FALSE(shot.complete(3));
    }
}

TEST(OneShot, voidShotCompletesOnceAndLaterFailuresLose)
{
    ManualLoop loop;
    OneShot<void> shot;
    bool resumed = false;
    auto awaitVoid = [](OneShot<void> s, bool* flag) -> Task<int> {
        co_await s;
        *flag = true;
        co_return 0;
    };
    auto started = startCapturing(loop, awaitVoid(shot, &resumed));
    loop.runUntilIdle();
    EXPECT_TRUE(shot.complete());
    EXPECT_FALSE(shot.fail(StalledError()));
    loop.runUntilIdle();
    EXPECT_TRUE(resumed);
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(started.outcome->error, nullptr);
}

TEST(OneShot, exactlyOneOfManyThreadsWins)
{
    ManualLoop loop;
    OneShot<int> shot;
    auto started = startCapturing(loop, awaitShot(shot));
    loop.runUntilIdle();
    std::atomic<int> winner { -1 };
    std::atomic<int> wins { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the threads run. The other
        // captures are references, which hold because every thread is joined before the checks.
        threads.emplace_back([&, i] {
            if (shot.complete(i)) {
                ++wins;
                // Only the thread that got true writes here, and -1 is no thread's number, so the
                // final check ties the delivered value to the real winner.
                winner = i;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    loop.runUntilIdle();
    EXPECT_EQ(wins, 1);
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(*started.outcome->value, winner.load());
}

TEST(Race, eightSecondTimeOutIsDecidedInVirtualTime)
{
    struct Case {
        double operationSeconds;
        std::optional<int> value; // nullopt: the time-out won
        double decidedAt;
    };
    for (const Case& c : { Case { 10.0, std::nullopt, 8.0 }, Case { 3.0, 7, 3.0 } }) {
        ManualLoop loop;
        bool operationCutShort = false;
        const Duration start = loop.now();
        auto started = startCapturing(loop,
            race(valueAfter(loop, seconds(c.operationSeconds), 7, &operationCutShort),
                failAfter<int>(loop, seconds(8), StalledError())));
        // Stops one millisecond short of the decision, at 7.999 s or 2.999 s, to show that nothing
        // ends early; the next 0.001 s must then decide the race.
        loop.advance(c.decidedAt - 0.001);
        EXPECT_FALSE(started.outcome->done);
        loop.advance(0.001);
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(started.outcome->finishedAt - start, seconds(c.decidedAt));
        EXPECT_EQ(started.outcome->value, c.value);
        if (!c.value) {
            EXPECT_THROW(std::rethrow_exception(started.outcome->error), StalledError);
            EXPECT_TRUE(operationCutShort); // the losing side was cancelled
        }
        loop.runUntilIdle();
        // When the operation wins at 3 s, the time-out still has 5 s to go. An empty timer list
        // shows that the losing side's sleep was removed rather than left to run out.
        EXPECT_EQ(loop.pendingTimers(), 0u);
    }
}

TEST(Race, cancellingTheAwaitingTaskCancelsEverySide)
{
    ManualLoop loop;
    bool firstCutShort = false;
    bool secondCutShort = false;
    auto started = startCapturing(
        loop, race(valueAfter(loop, seconds(5), 1, &firstCutShort), valueAfter(loop, seconds(6), 2, &secondCutShort)));
    loop.advance(1.0);
    // Cancels at 1 s, with both sleeps under way. Neither side throws when cut short, so the race
    // ends with a value and not an error.
    started.handle.cancel();
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(started.outcome->value, 1); // the first side to end after the cancel
    EXPECT_TRUE(firstCutShort);
    EXPECT_TRUE(secondCutShort);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(Race, ownerGoneEndsTheRaceAndItsSides)
{
    ManualLoop loop;
    auto owner = std::make_shared<int>(0);
    bool cutShort = false;
    // The task gets only a weak reference, so the reset below destroys the owner although the task
    // is still running.
    auto started = startCapturing(loop, std::weak_ptr<const void>(owner),
        race(valueAfter(loop, seconds(5), 1, &cutShort), failAfter<int>(loop, seconds(8), StalledError())));
    loop.advance(1.0);
    owner.reset();
    loop.advance(10.0);
    // A task whose owner is gone is ended without an outcome: the handle reports done, but neither
    // a value nor an error is captured.
    EXPECT_FALSE(started.outcome->done);
    EXPECT_TRUE(started.handle.isDone());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}
