/*
 * Worker threads share one mutex and a queue per priority. submit() appends a state shared with
 * the returned WorkItem, and a worker removes it and runs its function outside the pool's lock.
 * Cancelled items stay queued until a worker takes and skips them.
 */
#include "Platform/Async/WorkerPool.h"

#include "Platform/Async/LabelledThread.h"

namespace Platform::Async {

WorkerPool::WorkerPool(std::size_t threadCount, std::string label)
{
    if (threadCount == 0)
        threadCount = 1;
    m_threads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        m_threads.push_back(startLabelledThread(label + "." + std::to_string(i), [this] { runWorker(); }));
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a worker about to wait cannot miss both the flag and the
        // notification.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

WorkItem WorkerPool::submit(std::function<void()> work, WorkPriority priority)
{
    auto state = std::make_shared<detail::WorkItemState>();
    state->work = std::move(work);
    {
        std::lock_guard lock(m_mutex);
        m_queues[static_cast<std::size_t>(priority)].push_back(state);
    }
    m_wake.notify_one();
    return WorkItem(state);
}

void WorkerPool::runWorker()
{
    for (;;) {
        std::shared_ptr<detail::WorkItemState> item;
        {
            std::unique_lock lock(m_mutex);
            auto takeNext = [&] {
                // Counts down from index 3 (userInitiated) to 0 (background).
                for (std::size_t p = workPriorityCount; p-- > 0;) {
                    if (!m_queues[p].empty()) {
                        item = std::move(m_queues[p].front());
                        m_queues[p].pop_front();
                        return true;
                    }
                }
                return false;
            };
            // takeNext() is tried before the stop flag, so destruction drains the queues before
            // the workers exit.
            m_wake.wait(lock, [&] { return takeNext() || m_stopping; });
            // Stopping with an empty queue: the queued work has all been taken.
            if (!item)
                return;
        }
        if (std::function<void()> work = item->start())
            work();
    }
}

} // namespace Platform::Async
