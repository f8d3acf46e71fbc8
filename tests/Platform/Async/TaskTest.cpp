/*
 * Checks how tasks start, await each other, sleep, get cancelled and end on a ManualLoop.
 * startTask returns a handle at once and the body runs only when the loop does, which leaves room
 * to cancel or to drop the owner first. Cancelling and losing the owner differ: a cancelled task
 * resumes and can finish its body, while a task without its owner is never resumed and its frames
 * are destroyed. Tests that need a result use startCapturing; plain startTask leaves an uncaught
 * exception to the logger.
 */
#include "Platform/Async/Task.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Foundation/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Async;
using namespace Tavrin::Testing;

namespace {

Task<int> twice(int value) { co_return 2 * value; }

Task<int> failing(std::string message)
{
    throw std::runtime_error(message);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being delivered at the caller's co_await.
    co_return 0;
}

// Without the failure the result is 2 * 20 + 2 = 42. With it the exception leaves at the second
// co_await, so a + b is never computed.
Task<int> sumOfTwiceAndFailure(bool fail)
{
    int a = co_await twice(20);
    if (fail) {
        int b = co_await failing("no");
        co_return a + b;
    }
    co_return a + 2;
}

// Counts its destruction, so a test can see that an ended task's frames were released.
struct Sentinel {
    // Points at a counter in the test, which must outlive every frame that holds a Sentinel.
    int* destroyed;
    ~Sentinel() { ++*destroyed; }
};

// reachedEnd is set only if the sleep returns, so it stays false when the frame is destroyed while
// suspended.
Task<void> sleepInside(MainLoop& loop, int* destroyed, bool* reachedEnd)
{
    Sentinel sentinel { destroyed };
    co_await sleepFor(loop, seconds(5));
    *reachedEnd = true;
}

// Adds a second frame with its own Sentinel around sleepInside, so releasing the whole chain
// counts 2 and releasing only one of the frames counts 1.
Task<void> sleepNested(MainLoop& loop, int* destroyed, bool* reachedEnd)
{
    Sentinel sentinel { destroyed };
    co_await sleepInside(loop, destroyed, reachedEnd);
    *reachedEnd = true;
}

} // namespace

TEST(Task, startsOnTheLoopAfterStartReturnsAndRunsOnItsThread)
{
    ManualLoop loop;
    bool ran = false;
    bool onMain = false;
    // The body takes everything as parameters and captures nothing. Parameters are copied into the
    // coroutine frame, whereas captures would stay in the lambda object and dangle if it went away
    // before the task.
    auto body = [](MainLoop& loop, bool* ran, bool* onMain) -> Task<void> {
        *ran = true;
        *onMain = loop.isMainThread();
        co_return;
    };
    TaskHandle handle = startTask(loop, body(loop, &ran, &onMain));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(handle.isDone());
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(handle.isDone());
}

TEST(Task, awaitedTasksReturnValuesAndPropagateExceptions)
{
    struct Case {
        bool fail;
        std::optional<int> value;
    };
    for (const Case& c : { Case { false, 42 }, Case { true, std::nullopt } }) {
        ManualLoop loop;
        auto started = startCapturing(loop, sumOfTwiceAndFailure(c.fail));
        loop.runUntilIdle();
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(started.outcome->value, c.value);
        EXPECT_EQ(started.outcome->error != nullptr, c.fail);
    }
}

TEST(Task, sleepEndsAtItsVirtualDueTime)
{
    ManualLoop loop;
    bool elapsed = false;
    auto body = [](MainLoop& loop, bool* elapsed) -> Task<void> { *elapsed = co_await sleepFor(loop, seconds(2)); };
    auto started = startCapturing(loop, body(loop, &elapsed));
    loop.advance(1.999);
    EXPECT_FALSE(started.outcome->done);
    loop.advance(0.001);
    EXPECT_TRUE(started.outcome->done);
    EXPECT_TRUE(elapsed);
}

TEST(Task, cancellationEndsASleepEarlyWithoutThrowingAndLeavesNoTimer)
{
    // Cancelled from the loop's thread, from another thread, and before the sleep begins.
    enum class Where { mainThread, otherThread, beforeStart };
    // With beforeStart the body has not run yet, so sleepFor must notice a cancel that is already
    // set and return false instead of waiting 10 s.
    for (Where where : { Where::mainThread, Where::otherThread, Where::beforeStart }) {
        ManualLoop loop;
        std::optional<bool> elapsed;
        bool sawCancel = false;
        auto body = [](MainLoop& loop, std::optional<bool>* elapsed, bool* sawCancel) -> Task<void> {
            *elapsed = co_await sleepFor(loop, seconds(10));
            TaskHandle self = co_await currentTask();
            *sawCancel = self.isCancelled();
        };
        auto started = startCapturing(loop, body(loop, &elapsed, &sawCancel));
        const Duration start = loop.now();
        if (where == Where::beforeStart) {
            started.handle.cancel();
        } else {
            // Runs the first step and takes the task 1 s into its 10 s sleep, so the cancel has a
            // pending timer to remove.
            loop.advance(1.0);
            if (where == Where::mainThread)
                started.handle.cancel();
            else
                std::thread([h = started.handle] { h.cancel(); }).join();
        }
        loop.runUntilIdle();
        ASSERT_TRUE(started.outcome->done) << static_cast<int>(where);
        EXPECT_EQ(started.outcome->error, nullptr);
        EXPECT_EQ(elapsed, false);
        EXPECT_TRUE(sawCancel);
        EXPECT_TRUE(started.handle.isCancelled());
        // At most the 1 s advanced above has passed, so the sleep cannot have ended by reaching
        // its due time.
        EXPECT_LE(loop.now() - start, seconds(1));
        EXPECT_EQ(loop.pendingTimers(), 0u);
    }
}

TEST(Task, ownerGoneMidTaskEndsTheTaskAndReleasesEveryFrame)
{
    struct Case {
        bool nested;
        int frames;
    };
    for (const Case& c : { Case { false, 1 }, Case { true, 2 } }) {
        ManualLoop loop;
        auto owner = std::make_shared<int>(1);
        int destroyed = 0;
        bool reachedEnd = false;
        // startTask must not keep the owner alive. If it did, the reset below would release
        // nothing and the body would reach its end at 5 s.
        TaskHandle handle = startTask(loop, owner,
            c.nested ? sleepNested(loop, &destroyed, &reachedEnd) : sleepInside(loop, &destroyed, &reachedEnd));
        loop.advance(1.0);
        EXPECT_FALSE(handle.isDone());
        owner.reset();
        // Goes well past the sleep's due time at 5 s, where a task that still had its owner would
        // have resumed and set reachedEnd.
        loop.advance(10.0);
        EXPECT_FALSE(reachedEnd);
        EXPECT_TRUE(handle.isDone());
        EXPECT_EQ(destroyed, c.frames);
    }
}

TEST(Task, ownerGoneBeforeTheFirstStepMeansTheBodyNeverRuns)
{
    ManualLoop loop;
    auto owner = std::make_shared<int>(1);
    bool ran = false;
    auto body = [](bool* ran) -> Task<void> {
        *ran = true;
        co_return;
    };
    std::weak_ptr<int> weakOwner = owner;
    TaskHandle handle = startTask(loop, weakOwner, body(&ran));
    // The owner goes after the start but before the loop runs, so its life has to be checked when
    // the first step is about to run, not only in startTask.
    owner.reset();
    loop.runUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(handle.isDone());
}

TEST(Task, resumesOnTheLoopThreadWhenCompletedFromAWorkerThread)
{
    ManualLoop loop;
    OneShot<int> shot;
    std::thread::id resumedOn;
    int received = 0;
    auto body = [](OneShot<int> shot, std::thread::id* resumedOn, int* received) -> Task<void> {
        *received = co_await shot;
        *resumedOn = std::this_thread::get_id();
    };
    auto started = startCapturing(loop, body(shot, &resumedOn, &received));
    loop.runUntilIdle();
    // Joining first makes it certain that the shot is complete before the next check, so a task
    // that is still not done is waiting for the loop and not for the worker.
    std::thread([shot] { shot.complete(7); }).join();
    EXPECT_FALSE(started.outcome->done); // nothing runs until the loop does
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(received, 7);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(Task, uncaughtExceptionOfAStartedTaskIsLoggedNotThrown)
{
    ManualLoop loop;
    std::vector<std::string> messages;
    auto previous = Platform::Foundation::Logger::setSink(
        [&](const Platform::Foundation::LogRecord& record) { messages.push_back(record.message); });
    // Started without startCapturing, so there is nobody to take the exception and it has to show
    // up in the log.
    TaskHandle handle = startTask(loop, failing("broken pipe"));
    loop.runUntilIdle();
    // setSink returned the earlier sink, which is put back here because the temporary one refers
    // to messages, a local of this test.
    Platform::Foundation::Logger::setSink(previous);
    EXPECT_TRUE(handle.isDone());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("broken pipe"), std::string::npos);
}
