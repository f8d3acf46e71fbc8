// JoinedAttempt.h - lets overlapping calls of one operation share a single attempt.
//
// The first caller begins the attempt and keeps a Scope for it; later callers, while it runs, await
// join(). When the Scope ends, every joined caller resumes: normally, or with the attempt's failure
// (CancellationError when the attempt's task was torn down before it finished). Main thread.
#pragma once

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/Task.h"

#include <exception>
#include <memory>
#include <vector>

namespace TavrinMac {

class JoinedAttempt {
public:
    bool isRunning() const { return m_running; }

    // Completes (with true) when the running attempt ends; rethrows its failure.
    Platform::Async::OneShot<bool> join()
    {
        Platform::Async::OneShot<bool> waiter;
        m_waiters.push_back(waiter);
        return waiter;
    }

    class Scope {
    public:
        explicit Scope(std::shared_ptr<JoinedAttempt> attempt)
            : m_attempt(std::move(attempt))
        {
            m_attempt->m_running = true;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { m_attempt->end(m_outcome); }

        void succeeded() { m_outcome = nullptr; }
        void failed(std::exception_ptr error) { m_outcome = std::move(error); }

    private:
        std::shared_ptr<JoinedAttempt> m_attempt;
        std::exception_ptr m_outcome = std::make_exception_ptr(Platform::Async::CancellationError());
    };

private:
    void end(const std::exception_ptr& outcome)
    {
        m_running = false;
        std::vector<Platform::Async::OneShot<bool>> waiters = std::move(m_waiters);
        m_waiters.clear();
        for (const auto& waiter : waiters) {
            if (outcome)
                waiter.fail(outcome);
            else
                waiter.complete(true);
        }
    }

    bool m_running = false;
    std::vector<Platform::Async::OneShot<bool>> m_waiters;
};

// Joins the attempt when it is already running; otherwise runs `work` as the attempt, so callers that
// join meanwhile end as it ends. Rethrows the failure of the attempt. `work` (lazy) is dropped unstarted
// when joining. Main thread.
inline Platform::Async::Task<void> runJoined(std::shared_ptr<JoinedAttempt> attempt, Platform::Async::Task<void> work)
{
    if (attempt->isRunning()) {
        Platform::Async::OneShot<bool> running = attempt->join();
        co_await running;
        co_return;
    }
    JoinedAttempt::Scope scope(attempt);
    std::exception_ptr failure;
    try {
        co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        scope.failed(failure);
        std::rethrow_exception(failure);
    }
    scope.succeeded();
}

} // namespace TavrinMac
