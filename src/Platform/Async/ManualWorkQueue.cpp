/*
 * Holds submitted work in one queue per priority until runNext() or runAll() runs it on the
 * calling thread. The mutex covers the queues only while items are added, taken or counted, so
 * running work may submit more.
 */
#include "Platform/Async/ManualWorkQueue.h"

namespace Platform::Async {

WorkItem ManualWorkQueue::submit(std::function<void()> work, WorkPriority priority)
{
    auto state = std::make_shared<detail::WorkItemState>();
    state->work = std::move(work);
    std::lock_guard lock(m_mutex);
    m_queues[static_cast<std::size_t>(priority)].push_back(state);
    return WorkItem(state);
}

bool ManualWorkQueue::runNext()
{
    for (;;) {
        std::shared_ptr<detail::WorkItemState> item;
        {
            std::lock_guard lock(m_mutex);
            // Scans from the highest index down; the test decrements p before the body uses it, so
            // index 0 is included and the unsigned counter ends the loop safely.
            for (std::size_t p = workPriorityCount; p-- > 0 && !item;) {
                if (!m_queues[p].empty()) {
                    item = std::move(m_queues[p].front());
                    m_queues[p].pop_front();
                }
            }
        }
        if (!item)
            return false;
        if (std::function<void()> work = item->start()) {
            work();
            return true;
        }
        // Cancelled: skip it.
    }
}

std::size_t ManualWorkQueue::runAll()
{
    std::size_t count = 0;
    while (runNext())
        ++count;
    return count;
}

std::size_t ManualWorkQueue::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& queue : m_queues) {
        for (const auto& item : queue) {
            // Cancelled items stay queued until runNext() pops them, so the phase is checked
            // instead of adding up queue sizes.
            std::lock_guard itemLock(item->mutex);
            if (item->phase == detail::WorkItemState::Phase::pending)
                ++count;
        }
    }
    return count;
}

} // namespace Platform::Async
