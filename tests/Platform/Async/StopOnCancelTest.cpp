// StopOnCancelTest.cpp - a task's cancellation reaches the stop token of the work it offloads, while the
// scope lasts and not after.
#include "Platform/Async/StopOnCancel.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/Offload.h"

#include <gtest/gtest.h>

#include <stop_token>

using namespace Platform::Async;
using namespace Tavrin::Testing;

namespace {

enum class Cancelled { beforeTheScope, whileTheWorkWaits, afterTheScope };

// Offloads one piece of work under a StopOnCancel, then a second without one. Returns whether the first
// work's token was stopped once the task is past the second.
Task<bool> offloadTwice(ManualWorkQueue& queue, Cancelled when)
{
    TaskHandle self = co_await currentTask();
    if (when == Cancelled::beforeTheScope)
        self.cancel();
    std::stop_token token;
    {
        StopOnCancel stop(self.context());
        token = stop.token();
        auto work = [token] { throwIfCancelled(token); };
        co_await offload(queue, std::move(work));
    }
    auto after = [] {};
    co_await offload(queue, std::move(after));
    co_return token.stop_requested();
}

TEST(StopOnCancel, theTasksCancellationStopsTheOffloadedWorkOnlyWhileTheScopeLasts)
{
    for (const Cancelled when : { Cancelled::beforeTheScope, Cancelled::whileTheWorkWaits, Cancelled::afterTheScope }) {
        SCOPED_TRACE(static_cast<int>(when));
        ManualLoop loop;
        ManualWorkQueue queue;
        auto started = startCapturing(loop, offloadTwice(queue, when));
        loop.runUntilIdle();
        if (when == Cancelled::whileTheWorkWaits)
            started.handle.cancel();
        ASSERT_TRUE(queue.runNext());
        loop.runUntilIdle();
        if (when == Cancelled::afterTheScope)
            started.handle.cancel();
        runToEnd(loop, queue, started);

        ASSERT_TRUE(started.outcome->done);
        if (when == Cancelled::afterTheScope) {
            EXPECT_EQ(started.outcome->value, false);
        } else {
            ASSERT_TRUE(started.outcome->error);
            EXPECT_THROW(std::rethrow_exception(started.outcome->error), CancellationError);
        }
    }
}

} // namespace
