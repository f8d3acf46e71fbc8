// Race.h - runs several tasks at once and takes the first outcome; the others are cancelled.
//
// `T v = co_await race(operation(), failAfter<T>(loop, seconds(8), TimeoutError()));`
// Each side runs as a child task on the awaiting task's loop, with the same owner. The first side to return
// or throw decides; the rest are cancelled (they end at their own pace and their outcomes are dropped).
// Cancelling the awaiting task cancels every side; the race then ends with whichever side ends first.
#pragma once

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/Settled.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Async/Task.h"

#include <type_traits>
#include <vector>

namespace Platform::Async {

namespace detail {

    // Delivers a side's outcome; a side that is destroyed before it ended (its owner went away) delivers a
    // CancellationError so the race never waits for it.
    template <class T> class RaceSideGuard {
    public:
        explicit RaceSideGuard(OneShot<T> shot)
            : m_shot(std::move(shot))
        {
        }
        ~RaceSideGuard() { m_shot.fail(CancellationError()); }
        const OneShot<T>& shot() const { return m_shot; }

    private:
        OneShot<T> m_shot;
    };

    template <class T> Task<void> raceSide(Task<T> side, OneShot<T> shot)
    {
        RaceSideGuard<T> guard(shot);
        auto outcome = co_await settled(std::move(side));
        if (!outcome)
            shot.fail(outcome.error());
        else if constexpr (std::is_void_v<T>)
            shot.complete();
        else
            shot.complete(std::move(outcome.value()));
    }

    class CancelOnExit {
    public:
        CancelOnExit(std::shared_ptr<TaskContext> parent, std::vector<TaskHandle> children)
            : m_parent(std::move(parent))
            , m_children(std::move(children))
        {
            std::vector<TaskHandle> copy = m_children;
            if (!m_parent->setCancelHook([copy] {
                    for (const TaskHandle& child : copy)
                        child.cancel();
                }))
                cancelAll();
        }
        ~CancelOnExit()
        {
            m_parent->clearCancelHook();
            cancelAll();
        }

    private:
        void cancelAll()
        {
            for (const TaskHandle& child : m_children)
                child.cancel();
        }
        std::shared_ptr<TaskContext> m_parent;
        std::vector<TaskHandle> m_children;
    };

} // namespace detail

// The first outcome of `sides` (at least one). Rethrows the first side's exception when it threw first.
template <class T> Task<T> race(std::vector<Task<T>> sides)
{
    OneShot<T> shot;
    TaskHandle self = co_await currentTask();
    std::vector<TaskHandle> children;
    for (Task<T>& side : sides)
        children.push_back(
            detail::startWithContext(self.context()->makeChild(), detail::raceSide(std::move(side), shot)));
    detail::CancelOnExit cancelOnExit(self.context(), std::move(children));
    if constexpr (std::is_void_v<T>) {
        co_await shot;
    } else {
        T value = co_await shot;
        co_return value;
    }
}

template <class T, class... Rest>
requires(std::is_same_v<Rest, Task<T>>&&...) Task<T> race(Task<T> first, Rest... rest)
{
    std::vector<Task<T>> sides;
    sides.push_back(std::move(first));
    (sides.push_back(std::move(rest)), ...);
    return race(std::move(sides));
}

// A side for race(): after `delay` throws `error`, or CancellationError when cancelled first.
template <class T> Task<T> failAfter(MainLoop& loop, Duration delay, std::exception_ptr error)
{
    bool elapsed = co_await sleepFor(loop, delay);
    if (!elapsed)
        throw CancellationError();
    std::rethrow_exception(error);
}

template <class T, class E>
requires(!std::is_same_v<E, std::exception_ptr>) Task<T> failAfter(MainLoop& loop, Duration delay, E error)
{
    return failAfter<T>(loop, delay, std::make_exception_ptr(std::move(error)));
}

} // namespace Platform::Async
