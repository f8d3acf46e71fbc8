// SettledTest.cpp - awaiting a task for its value or exception and classifying the failure.
#include "Platform/Async/Settled.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/SleepFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Platform::Async;
using namespace Tavrin::Testing;

namespace {

struct DiskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// text is taken by value so that the coroutine frame owns it across the sleep; loop is a reference
// and must outlive the task.
Task<std::string> answer(MainLoop& loop, std::string text, bool fail)
{
    // The result of the sleep is ignored, so a cancelled sleep leads to the same return or throw
    // as a full one, only sooner.
    co_await sleepFor(loop, seconds(1));
    if (fail)
        throw DiskError("disk full");
    co_return text;
}

// Never suspends, so it ends in the same run that starts it. The CancellationError is thrown by
// hand; the task itself is not cancelled.
Task<void> step(bool fail)
{
    if (fail)
        throw CancellationError();
    co_return;
}

// The idiom: classify the failure, then await a cleanup that could not run inside a catch handler.
Task<std::string> withCleanup(MainLoop& loop, bool fail, std::shared_ptr<std::vector<std::string>> log)
{
    auto outcome = co_await settled(answer(loop, "done", fail));
    // errorAs gives null both on success and for an exception of another type. Both reach value()
    // below, which returns the result or rethrows, so an unclassified failure is not swallowed.
    if (const auto* disk = outcome.errorAs<DiskError>()) {
        log->push_back(std::string("classified: ") + disk->what());
        co_await sleepFor(loop, seconds(2));
        log->push_back("cleaned up");
        co_return "fallback";
    }
    co_return outcome.value();
}

} // namespace

TEST(Settled, givesTheValueOrTheExceptionAndClassifiesTheFailure)
{
    struct Case {
        bool fail;
        std::string result;
        std::vector<std::string> log;
        // Seconds of virtual time: 1 for the answer alone, or 1 + 2 = 3 when the failure is
        // followed by the cleanup sleep.
        double finishedAt;
    };
    const std::vector<Case> cases {
        { false, "done", {}, 1.0 },
        { true, "fallback", { "classified: disk full", "cleaned up" }, 3.0 },
    };
    for (const Case& c : cases) {
        ManualLoop loop;
        const Duration start = loop.clocks().continuousNow();
        auto log = std::make_shared<std::vector<std::string>>();
        auto started = startCapturing(loop, withCleanup(loop, c.fail, log));
        loop.advance(10.0);
        ASSERT_TRUE(started.outcome->done) << c.fail;
        EXPECT_FALSE(started.outcome->error) << c.fail;
        EXPECT_EQ(started.outcome->value, c.result);
        EXPECT_EQ(*log, c.log);
        EXPECT_EQ(started.outcome->finishedAt - start, seconds(c.finishedAt));
    }
}

TEST(Settled, voidTaskAndAnExceptionOfAnotherTypeClassifyAsNone)
{
    ManualLoop loop;
    auto probe = [](bool fail) -> Task<std::vector<bool>> {
        auto outcome = co_await settled(step(fail));
        // The order is value present, is a CancellationError, is a DiskError, holds some error.
        // The last flag tells an exception of an unexpected type from no exception at all.
        co_return std::vector<bool> { outcome.hasValue(), outcome.errorAs<CancellationError>() != nullptr,
            outcome.errorAs<DiskError>() != nullptr, outcome.error() != nullptr };
    };
    auto succeeded = startCapturing(loop, probe(false));
    auto failed = startCapturing(loop, probe(true));
    loop.runUntilIdle();
    EXPECT_EQ(succeeded.outcome->value, (std::vector<bool> { true, false, false, false }));
    EXPECT_EQ(failed.outcome->value, (std::vector<bool> { false, true, false, true }));
}

TEST(Settled, valueAndRethrowPassTheOriginalExceptionOn)
{
    ManualLoop loop;
    auto viaValue = [](MainLoop& loop) -> Task<std::string> {
        auto outcome = co_await settled(answer(loop, "unused", true));
        co_return outcome.value();
    };
    // Covers the path for a caller that does not need the value: without rethrowIfFailed() the
    // failure would stay inside the outcome and this task would end normally.
    auto viaRethrow = [](MainLoop& loop) -> Task<void> {
        auto outcome = co_await settled(answer(loop, "unused", true));
        outcome.rethrowIfFailed();
    };
    auto first = startCapturing(loop, viaValue(loop));
    auto second = startCapturing(loop, viaRethrow(loop));
    // Both tasks sleep for 1 s from the same start, so one advance ends both.
    loop.advance(1.0);
    for (std::exception_ptr error : { first.outcome->error, second.outcome->error }) {
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), DiskError);
    }
}

TEST(Settled, awaitedTaskSharesTheCancellationOfTheAwaitingTask)
{
    ManualLoop loop;
    const Duration start = loop.clocks().continuousNow();
    auto waiting = [](MainLoop& loop) -> Task<bool> {
        auto outcome = co_await settled(answer(loop, "late", false));
        TaskHandle self = co_await currentTask();
        // True needs both halves: answer() still delivered its text after the shortened sleep, and
        // the cancel is visible on the awaiting task.
        co_return outcome.hasValue() && self.isCancelled();
    };
    auto started = startCapturing(loop, waiting(loop));
    // Takes the task as far as its sleep, so that the cancel interrupts a sleep already begun.
    loop.runUntilIdle();
    started.handle.cancel(); // ends the sleep early
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(started.outcome->value, true);
    // Time was never advanced, so finishing at the start time shows that the cancel, not the 1 s
    // timer, ended the sleep.
    EXPECT_EQ(started.outcome->finishedAt, start);
}
