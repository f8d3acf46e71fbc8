// QtMainLoopTest.cpp - the main loop's and the tasks' contract, on Qt's event loop under a QCoreApplication.
//
// Real time passes here: every wait is bounded and ends as soon as its condition holds.
#include "Platform/AsyncQt/QtMainLoop.h"

#include "Platform/Async/OneShot.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Async/Task.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace Platform::Async;
using namespace std::chrono_literals;

namespace {

// Member order matters. QCoreApplication keeps a reference to argc and uses argv, so both are
// declared before it and outlive it; the loop comes last and is destroyed while the application
// still exists.
class QtMainLoopTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[16] = "qtloop-test";
    char* argv[2] = { name, nullptr };
    QCoreApplication application { argc, argv };
    QtMainLoop loop;

    // Runs Qt's event loop until `done` holds, for at most ten seconds.
    bool runUntil(const std::function<bool()>& done)
    {
        // The condition is tested before the deadline and before each round of events, so one that
        // already holds returns true without processing anything. The steady clock keeps the limit
        // independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }
    // Handles events that are already waiting, without a condition to wait for. Tests use it to
    // let a task reach its first suspension, or to give unwanted work a chance to show itself.
    void drain() { QCoreApplication::processEvents(QEventLoop::AllEvents, 0); }
};

} // namespace

TEST_F(QtMainLoopTest, postsRunInOrderOnTheMainThreadAlsoFromOtherThreads)
{
    std::vector<int> order;
    bool onMain = false;
    loop.post([&] { order.push_back(1); });
    std::thread worker([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.post([&] {
            onMain = loop.isMainThread();
            order.push_back(2);
        });
    });
    // Joining before the third post fixes the order: the worker's post is queued after 1 and
    // before 3, so the expected sequence does not depend on thread timing.
    worker.join();
    loop.post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()) << "nothing runs before the event loop does";
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(loop.isMainThread());
}

TEST_F(QtMainLoopTest, timersRunInDueOrderNotBeforeTheirTimeAndCancelledOnesNever)
{
    // Taken before any timer is posted, so a measured time can exceed a timer's delay but not fall
    // short of it through the measurement itself.
    const Duration start = loop.clocks().continuousNow();
    std::vector<std::pair<int, Duration>> ran;
    auto record
        = [&](int which) { return [&, which] { ran.emplace_back(which, loop.clocks().continuousNow() - start); }; };
    loop.postAfter(200ms, record(3));
    loop.postAfter(20ms, record(1));
    TimerId doomed = loop.postAfter(30ms, record(100));
    // This timer fires at 40 ms and posts another for 10 ms later, so item 4 is due at about 50
    // ms: after item 2 at 40 ms and well before item 3 at 200 ms.
    loop.postAfter(40ms, [&] { loop.postAfter(10ms, record(4)); });
    loop.postAfter(40ms, record(2));
    loop.cancel(doomed);
    ASSERT_TRUE(runUntil([&] { return ran.size() == 4; }));
    // One more pass after the fourth timer, so that a stray extra callback would show up in the
    // count checked next.
    drain();
    ASSERT_EQ(ran.size(), 4u);
    const std::vector<int> expectedOrder { 1, 2, 4, 3 };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ran[i].first, expectedOrder[i]);
    EXPECT_GE(ran[0].second, 20ms);
    EXPECT_GE(ran[1].second, 40ms);
    EXPECT_GE(ran[2].second, 50ms) << "a timer posted by a timer counts from its own posting";
    EXPECT_GE(ran[3].second, 200ms);
}

TEST_F(QtMainLoopTest, timersPostedFromAnotherThreadRunOnTheMainThread)
{
    std::atomic<bool> onMain = false;
    std::atomic<bool> ran = false;
    // The posting thread has already ended when the wait begins and never ran an event loop, so
    // the timer has to be served by the main thread.
    std::thread([&] {
        loop.postAfter(10ms, [&] {
            onMain = loop.isMainThread();
            ran = true;
        });
    }).join();
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST_F(QtMainLoopTest, tasksStartAfterStartReturnsSleepAndResumeOnTheLoop)
{
    bool started = false;
    std::optional<bool> elapsed;
    std::thread::id resumedOn;
    OneShot<int> shot;
    int received = 0;
    // The coroutine lambda captures nothing and takes pointers instead. Parameters are kept in the
    // coroutine frame, while captures would live in the closure object and be lost if that went
    // away before the task finished.
    auto body = [](QtMainLoop& loop, bool* started, std::optional<bool>* elapsed, OneShot<int> shot, int* received,
                    std::thread::id* resumedOn) -> Task<void> {
        *started = true;
        *elapsed = co_await sleepFor(loop, 30ms);
        *received = co_await shot;
        *resumedOn = std::this_thread::get_id();
    };
    TaskHandle handle = startTask(loop, body(loop, &started, &elapsed, shot, &received, &resumedOn));
    // Starting a task does not enter its body; the first step waits for the event loop.
    EXPECT_FALSE(started);
    ASSERT_TRUE(runUntil([&] { return elapsed.has_value(); }));
    EXPECT_EQ(elapsed, true);
    // Once elapsed is set, the body goes straight on to await the shot, so it is suspended by now.
    // Completing from a thread that then ends shows that the resumption moves back to the main
    // thread.
    std::thread([shot] { shot.complete(7); }).join();
    ASSERT_TRUE(runUntil([&] { return handle.isDone(); }));
    EXPECT_EQ(received, 7);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(QtMainLoopTest, cancellationEndsASleepEarlyAndAnOwnerGoneEndsTheTask)
{
    std::optional<bool> elapsed;
    auto sleeper = [](QtMainLoop& loop, std::optional<bool>* elapsed) -> Task<void> {
        *elapsed = co_await sleepFor(loop, std::chrono::hours(1));
    };
    TaskHandle cancelled = startTask(loop, sleeper(loop, &elapsed));
    // Lets the task enter its sleep first, so that the cancel interrupts a running sleep and not a
    // task that has yet to begin.
    drain();
    std::thread([cancelled] { cancelled.cancel(); }).join();
    ASSERT_TRUE(runUntil([&] { return cancelled.isDone(); }));
    // A cancelled sleep returns false where a full one returns true, and the body continues to its
    // end. The hour is far beyond the ten-second wait limit, so the sleep cannot have ended by
    // itself.
    EXPECT_EQ(elapsed, false);

    auto owner = std::make_shared<int>(0);
    bool reachedEnd = false;
    auto owned = [](QtMainLoop& loop, bool* reachedEnd) -> Task<void> {
        co_await sleepFor(loop, 20ms);
        *reachedEnd = true;
    };
    // With an owner given, the task is tied to it through a weak pointer. When the sleep ends and
    // the owner is gone, the task finishes without running the rest of its body, unlike the
    // cancelled sleeper above.
    TaskHandle handle = startTask(loop, std::weak_ptr<int>(owner), owned(loop, &reachedEnd));
    drain();
    owner.reset();
    ASSERT_TRUE(runUntil([&] { return handle.isDone(); }));
    EXPECT_FALSE(reachedEnd);
}

TEST_F(QtMainLoopTest, aDestroyedLoopDropsWhatWasStillQueued)
{
    bool ran = false;
    {
        // Both kinds of queued work are covered: a plain post and a timer that is due immediately.
        // The flag is declared outside the block so that a late callback would be seen and not
        // write to a dead variable.
        QtMainLoop shortLived;
        shortLived.post([&] { ran = true; });
        shortLived.postAfter(0ms, [&] { ran = true; });
    }
    drain();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ran);
}
