#include "Platform/Async/WorkQueue.h"

namespace Platform::Async {

bool WorkItem::cancel() const
{
    if (!m_state)
        return false;
    std::function<void()> released;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->phase != detail::WorkItemState::Phase::pending)
            return m_state->phase == detail::WorkItemState::Phase::cancelled;
        m_state->phase = detail::WorkItemState::Phase::cancelled;
        released = std::move(m_state->work);
        m_state->work = nullptr;
    }
    // `released` is destroyed here, outside the lock: its captures may do work of their own.
    return true;
}

bool WorkItem::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->phase == detail::WorkItemState::Phase::cancelled;
}

} // namespace Platform::Async
