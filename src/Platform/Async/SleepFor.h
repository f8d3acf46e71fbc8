// SleepFor.h - `co_await sleepFor(loop, d)`: suspends the task for `d` on the loop's timer clock.
//
// The timer is the loop's postAfter(), so it runs on the loop's continuous clock (virtual time on
// ManualLoop). The sleep ends early, without throwing, when the task is cancelled (or already was); the
// awaited value tells whether the whole duration passed. The loop must be the task's own loop.
#pragma once

#include "Platform/Async/Task.h"

#include <memory>
#include <optional>

namespace Platform::Async {

class SleepAwaiter {
public:
    SleepAwaiter(MainLoop& loop, Duration delay)
        : m_loop(loop)
        , m_delay(delay)
    {
    }
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;
    ~SleepAwaiter();

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromiseType Promise> bool await_suspend(std::coroutine_handle<Promise> frame)
    {
        return suspend(frame.promise().context(), frame);
    }
    // True when the full duration passed, false when the sleep was cut short by cancellation.
    bool await_resume() noexcept;

private:
    struct Elapsed {
        bool value = false;
    };

    bool suspend(const std::shared_ptr<TaskContext>& context, std::coroutine_handle<> frame);
    void release();

    MainLoop& m_loop;
    Duration m_delay;
    std::shared_ptr<detail::Wakeup> m_wakeup;
    std::shared_ptr<Elapsed> m_elapsed;
    std::optional<TimerId> m_timer;
};

inline SleepAwaiter sleepFor(MainLoop& loop, Duration delay) { return SleepAwaiter(loop, delay); }

} // namespace Platform::Async
