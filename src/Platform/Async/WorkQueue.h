// WorkQueue.h - where off-main work is submitted: WorkerPool (threads) or ManualWorkQueue (tests).
//
// submit() may be called from any thread and returns a WorkItem; cancelling the item before the work has
// started means it never runs (its function is released at once, on the cancelling thread).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace Platform::Async {

enum class WorkPriority { background, utility, standard, userInitiated };
inline constexpr std::size_t workPriorityCount = 4;

namespace detail {

    struct WorkItemState {
        enum class Phase { pending, running, cancelled };

        std::mutex mutex;
        Phase phase = Phase::pending;
        std::function<void()> work;

        // Pending -> Running, handing out the function; empty when the item was cancelled.
        std::function<void()> start()
        {
            std::lock_guard lock(mutex);
            if (phase != Phase::pending)
                return nullptr;
            phase = Phase::running;
            return std::move(work);
        }
    };

} // namespace detail

// A handle to submitted work. Copyable; any thread.
class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::shared_ptr<detail::WorkItemState> state)
        : m_state(std::move(state))
    {
    }
    // Keeps the work from starting if it has not started; true when it will therefore never run.
    bool cancel() const;
    bool isCancelled() const;

private:
    std::shared_ptr<detail::WorkItemState> m_state;
};

class WorkQueue {
public:
    virtual ~WorkQueue() = default;
    // Queues `work`; higher priorities start first, in order of submission within a priority. Work must
    // not throw. Any thread.
    virtual WorkItem submit(std::function<void()> work, WorkPriority priority = WorkPriority::standard) = 0;
};

} // namespace Platform::Async
