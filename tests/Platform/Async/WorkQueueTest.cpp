/*
 * Checks that work handed to a queue runs by priority, can be cancelled before it starts, and
 * passes its value or exception back to a coroutine on a loop. The pool tests use real threads: a
 * single worker is held up while the test queues and cancels work, then let go, and the pool's
 * destructor joins before results are read. The offload tests pair a queue with a hand-driven
 * loop, so the test decides when the coroutine resumes. With the manual queue and virtual time no
 * second thread is involved, and a race has a fixed winner.
 */
#include "Platform/Async/WorkerPool.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/Race.h"
#include "Platform/Async/Offload.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Async;
using namespace Tavrin::Testing;

namespace {

// Occupies a pool's single thread until released, so queued work stays queued.
class Blocker {
public:
    // Returns once the worker is inside the blocking job. Work submitted afterwards is therefore
    // sure to wait, which makes later cancels and priority comparisons deterministic.
    explicit Blocker(WorkerPool& pool)
    {
        // The promise is shared because the job still uses it on the worker thread while this
        // constructor may already be returning and dropping its own reference.
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> hasStarted = started->get_future();
        pool.submit([started, release = m_released] {
            started->set_value();
            release.wait();
        });
        hasStarted.wait();
    }
    // Call exactly once, before the pool is destroyed: a second set_value() throws, and a pool
    // that joins a worker still waiting here would hang.
    void release() { m_release.set_value(); }

private:
    std::promise<void> m_release;
    // Initialised from m_release, so it must stay declared after it. The job holds its own copy of
    // the shared future.
    std::shared_future<void> m_released = m_release.get_future().share();
};

// The work writes through ranOn on whichever thread runs it, so the pointee must outlive the
// queued work and not just the task. The text is copied into the lambda for the same reason.
Task<int> offloadedLength(WorkQueue& pool, std::string text, bool fail, std::thread::id* ranOn)
{
    // A named lambda: g++ 12 mishandles a lambda temporary inside the co_await expression.
    auto work = [text, fail, ranOn] {
        *ranOn = std::this_thread::get_id();
        if (fail)
            throw std::invalid_argument("bad input");
        return static_cast<int>(text.size());
    };
    int length = co_await offload(pool, std::move(work));
    co_return length;
}

} // namespace

TEST(WorkerPool, workCancelledBeforeItStartsNeverRuns)
{
    std::atomic<int> ran { 0 };
    WorkItem cancelled;
    bool cancelReported = false;
    {
        WorkerPool pool(1, "test.pool");
        Blocker blocker(pool);
        cancelled = pool.submit([&] { ran += 100; });
        pool.submit([&] { ran += 1; });
        // The worker is still blocked, so the item cannot have started and the cancel must
        // succeed. A sum of 1 shows the second item ran and the first did not; 101 would mean both
        // ran.
        cancelReported = cancelled.cancel();
        blocker.release();
    } // joins
    EXPECT_TRUE(cancelReported);
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_EQ(ran, 1);
}

TEST(WorkerPool, higherPriorityWorkStartsFirst)
{
    std::vector<int> order;
    std::mutex mutex;
    {
        WorkerPool pool(1, "test.pool");
        Blocker blocker(pool);
        auto record = [&](int n) {
            return [&, n] {
                std::lock_guard lock(mutex);
                order.push_back(n);
            };
        };
        pool.submit(record(1), WorkPriority::background);
        pool.submit(record(2), WorkPriority::standard);
        pool.submit(record(3), WorkPriority::userInitiated);
        pool.submit(record(4), WorkPriority::standard);
        WorkItem started = pool.submit(record(5), WorkPriority::utility);
        blocker.release();
    }
    // userInitiated (3) comes first, then the two standard items in submission order (2, 4), then
    // utility (5) and background (1).
    EXPECT_EQ(order, (std::vector<int> { 3, 2, 4, 5, 1 }));
}

TEST(Offload, resumesOnTheLoopWithTheValueOrTheException)
{
    for (bool fail : { false, true }) {
        ManualLoop loop;
        WorkerPool pool(2, "test.pool");
        std::thread::id ranOn;
        auto started = startCapturing(loop, offloadedLength(pool, "hello", fail, &ranOn));
        // The work finishes on a pool thread at an unknown moment, so the loop is pumped until the
        // resumption has been posted and run.
        while (!started.outcome->done)
            loop.runUntilIdle();
        EXPECT_NE(ranOn, std::this_thread::get_id());
        EXPECT_EQ(started.outcome->value, fail ? std::nullopt : std::optional<int>(5));
        if (fail) {
            EXPECT_THROW(std::rethrow_exception(started.outcome->error), std::invalid_argument);
        }
    }
}

TEST(Offload, ownerGoneWhileTheWorkRunsDropsTheResult)
{
    ManualLoop loop;
    auto owner = std::make_shared<int>(0);
    std::thread::id ranOn;
    std::optional<Started<int>> started;
    {
        WorkerPool pool(1, "test.pool");
        Blocker blocker(pool);
        started = startCapturing(loop, std::weak_ptr<const void>(owner), offloadedLength(pool, "x", false, &ranOn));
        loop.runUntilIdle(); // queued behind the blocker
        // The owner must go after the task has queued its work but before that work finishes;
        // otherwise the body would never reach the offload or would resume normally.
        owner.reset();
        blocker.release();
    } // the pool runs the queued work and joins
    loop.runUntilIdle();
    // A set thread id proves that the work itself still ran; losing the owner stops the coroutine,
    // not the queued job.
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_TRUE(started->handle.isDone());
    EXPECT_FALSE(started->outcome->done); // ended at the resumption, before the body went on
}

TEST(Offload, workRacingATimeLimitIsDecidedInVirtualTimeWithAManualQueue)
{
    struct Case {
        bool workFirst;
        std::optional<int> value;
    };
    for (const Case& c : { Case { true, 3 }, Case { false, std::nullopt } }) {
        ManualLoop loop;
        ManualWorkQueue queue;
        std::thread::id ranOn;
        auto started = startCapturing(loop,
            race(offloadedLength(queue, "abc", false, &ranOn),
                failAfter<int>(loop, seconds(30), std::runtime_error("time limit"))));
        // At 29 of 30 seconds neither side has finished. Running the queue now lets the work win
        // with 3, the length of "abc"; otherwise the last second fires the limit.
        loop.advance(29.0);
        EXPECT_EQ(queue.pendingCount(), 1u);
        if (c.workFirst)
            queue.runAll();
        loop.advance(1.0);
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(started.outcome->value, c.value);
        // A late result is dropped; the work still runs on its queue.
        EXPECT_EQ(queue.runAll(), c.workFirst ? 0u : 1u);
        loop.runUntilIdle();
        // The manual queue runs work on the thread that calls runAll(), here the test's own.
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(loop.pendingTimers(), 0u);
    }
}

TEST(ManualWorkQueue, runsByPriorityAndSkipsCancelledWork)
{
    ManualWorkQueue queue;
    std::vector<int> order;
    queue.submit([&] { order.push_back(1); }, WorkPriority::utility);
    WorkItem doomed = queue.submit([&] { order.push_back(2); }, WorkPriority::userInitiated);
    queue.submit([&] { order.push_back(3); }, WorkPriority::userInitiated);
    EXPECT_TRUE(doomed.cancel());
    // A cancelled item leaves the pending count at once, and runAll() does not count it either.
    // Items 3 and 1 remain, and the later submission goes first on priority.
    EXPECT_EQ(queue.pendingCount(), 2u);
    EXPECT_EQ(queue.runAll(), 2u);
    EXPECT_EQ(order, (std::vector<int> { 3, 1 }));
}
