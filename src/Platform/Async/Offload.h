// Offload.h - `R r = co_await offload(pool, fn);` runs fn on a WorkQueue (a WorkerPool thread) and resumes
// the task on its loop with fn's value, or rethrows fn's exception there.
//
// The work does not react to the task's cancellation (fn decides how long it runs); a task whose owner is
// gone when the work ends is ended there and the result dropped. Should the work be released without
// running, the await throws CancellationError.
//
// g++ 12: never write the lambda inside the co_await expression (`co_await offload(pool, [s] {...})` corrupts
// captured strings). Name it first: `auto work = [s] {...}; R r = co_await offload(pool, std::move(work));`
#pragma once

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace Platform::Async {

template <class R> class OffloadAwaiter {
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    // Written by the worker, read on the loop after the posted wake-up.
    struct Outcome {
        std::variant<std::monostate, Stored, std::exception_ptr> value;
        std::shared_ptr<detail::Wakeup> wakeup;
    };

    // Owned by the queued function; reports CancellationError if released without having run.
    struct Job {
        std::shared_ptr<Outcome> outcome;
        std::function<R()> function;
        bool ran = false;

        void run()
        {
            ran = true;
            try {
                if constexpr (std::is_void_v<R>) {
                    function();
                    outcome->value.template emplace<1>();
                } else {
                    outcome->value.template emplace<1>(function());
                }
            } catch (...) {
                outcome->value.template emplace<2>(std::current_exception());
            }
            function = nullptr;
            outcome->wakeup->schedule();
        }
        ~Job()
        {
            if (!ran) {
                outcome->value.template emplace<2>(std::make_exception_ptr(CancellationError()));
                outcome->wakeup->schedule();
            }
        }
    };

public:
    OffloadAwaiter(WorkQueue& pool, std::function<R()> function, WorkPriority priority)
        : m_pool(pool)
        , m_function(std::move(function))
        , m_priority(priority)
    {
    }
    OffloadAwaiter(const OffloadAwaiter&) = delete;
    OffloadAwaiter& operator=(const OffloadAwaiter&) = delete;
    ~OffloadAwaiter()
    {
        if (m_outcome && m_outcome->wakeup->isArmed()) {
            m_outcome->wakeup->disarm();
            m_item.cancel();
        }
    }

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromiseType Promise> void await_suspend(std::coroutine_handle<Promise> frame)
    {
        m_outcome = std::make_shared<Outcome>();
        m_outcome->wakeup = detail::Wakeup::make(frame.promise().context(), frame);
        auto job = std::make_shared<Job>();
        job->outcome = m_outcome;
        job->function = std::move(m_function);
        m_item = m_pool.submit([job] { job->run(); }, m_priority);
    }
    R await_resume()
    {
        auto value = std::move(m_outcome->value);
        m_outcome = nullptr;
        if (auto* error = std::get_if<std::exception_ptr>(&value))
            std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<R>)
            return std::move(std::get<Stored>(value));
    }

private:
    WorkQueue& m_pool;
    std::function<R()> m_function;
    WorkPriority m_priority;
    std::shared_ptr<Outcome> m_outcome;
    WorkItem m_item;
};

template <class F>
OffloadAwaiter<std::invoke_result_t<std::decay_t<F>&>> offload(
    WorkQueue& pool, F&& function, WorkPriority priority = WorkPriority::standard)
{
    using R = std::invoke_result_t<std::decay_t<F>&>;
    // Shared so that move-only callables fit in a std::function.
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(function));
    return OffloadAwaiter<R>(pool, std::function<R()>([shared]() -> R { return (*shared)(); }), priority);
}

} // namespace Platform::Async
