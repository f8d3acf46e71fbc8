// AsyncTestSupport.h - runs a Task<T> as a started task and keeps its outcome for the test to inspect.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace Tavrin::Testing {

template <class T> struct Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    Platform::Async::Duration finishedAt {}; // the loop's continuous clock when the task returned
};

template <class T>
Platform::Async::Task<void> captureOutcome(
    Platform::Async::MainLoop& loop, Platform::Async::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            T value = co_await task;
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finishedAt = loop.clocks().continuousNow();
    outcome->done = true;
}

template <class T> struct Started {
    Platform::Async::TaskHandle handle;
    std::shared_ptr<Outcome<T>> outcome;
};

// Starts `task` on `loop` (optionally holding `owner` weakly); the outcome fills in when it returns.
template <class T> Started<T> startCapturing(Platform::Async::MainLoop& loop, Platform::Async::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    Platform::Async::TaskHandle handle
        = Platform::Async::startTask(loop, captureOutcome(loop, std::move(task), outcome));
    return { handle, outcome };
}

template <class T>
Started<T> startCapturing(
    Platform::Async::MainLoop& loop, std::weak_ptr<const void> owner, Platform::Async::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    Platform::Async::TaskHandle handle
        = Platform::Async::startTask(loop, std::move(owner), captureOutcome(loop, std::move(task), outcome));
    return { handle, outcome };
}

// Runs `loop` and the work offloaded to `queue` (a manual queue, on this thread) in turn until the task is
// done or neither has anything left to run.
template <class T, class Loop, class Queue> void runToEnd(Loop& loop, Queue& queue, const Started<T>& started)
{
    while (!started.outcome->done) {
        loop.runUntilIdle();
        if (!started.outcome->done && queue.runAll() == 0)
            break;
    }
}

} // namespace Tavrin::Testing
