// AllSettled.h - runs several tasks at once and waits for every one of them; gives each one's outcome in
// the order the tasks were given, whatever the order they finished in.
//
// `std::vector<Settled<T>> outcomes = co_await allSettled(std::move(tasks));`
// Each task runs as a child task on the awaiting task's loop, with the same owner, all started before the
// first is waited for. A failing task does not stop the others. Cancelling the awaiting task cancels every
// child; the wait still ends only when each has ended (a child ended because its owner went away counts as
// failed with CancellationError).
#pragma once

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/Race.h"
#include "Platform/Async/Settled.h"
#include "Platform/Async/Task.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::Async {

namespace detail {

    // Loop thread only: every child runs its steps on the awaiting task's loop.
    template <class T> struct AllSettledState {
        std::vector<std::optional<Settled<T>>> outcomes;
        std::size_t remaining = 0;
        OneShot<void> done;

        void deliver(std::size_t index, Settled<T> outcome)
        {
            if (outcomes[index])
                return;
            outcomes[index].emplace(std::move(outcome));
            if (--remaining == 0)
                done.complete();
        }
    };

    // Records CancellationError for a child destroyed before it ended, so the wait never hangs on it.
    template <class T> class AllSettledGuard {
    public:
        AllSettledGuard(std::shared_ptr<AllSettledState<T>> state, std::size_t index)
            : m_state(std::move(state))
            , m_index(index)
        {
        }
        ~AllSettledGuard()
        {
            m_state->deliver(m_index, Settled<T>::fromError(std::make_exception_ptr(CancellationError())));
        }
        void deliver(Settled<T> outcome) { m_state->deliver(m_index, std::move(outcome)); }

    private:
        std::shared_ptr<AllSettledState<T>> m_state;
        std::size_t m_index;
    };

    template <class T>
    Task<void> allSettledChild(Task<T> task, std::shared_ptr<AllSettledState<T>> state, std::size_t index)
    {
        AllSettledGuard<T> guard(state, index);
        auto outcome = co_await settled(std::move(task));
        guard.deliver(std::move(outcome));
    }

} // namespace detail

template <class T> Task<std::vector<Settled<T>>> allSettled(std::vector<Task<T>> tasks)
{
    std::vector<Settled<T>> results;
    if (tasks.empty())
        co_return results;
    auto state = std::make_shared<detail::AllSettledState<T>>();
    state->outcomes.resize(tasks.size());
    state->remaining = tasks.size();
    TaskHandle self = co_await currentTask();
    std::vector<TaskHandle> children;
    for (std::size_t index = 0; index < tasks.size(); ++index)
        children.push_back(detail::startWithContext(
            self.context()->makeChild(), detail::allSettledChild(std::move(tasks[index]), state, index)));
    detail::CancelOnExit cancelOnExit(self.context(), std::move(children));
    co_await state->done;
    results.reserve(state->outcomes.size());
    for (auto& outcome : state->outcomes)
        results.push_back(std::move(*outcome));
    co_return results;
}

} // namespace Platform::Async
