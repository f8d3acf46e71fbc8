/*
 * Keeps a task's cancel flag, cancel hook and root frame consistent while other threads may cancel
 * it. The flag and the hook change under one mutex, so a hook is either stored in time for
 * cancel() to take it or refused.
 */
#include "Platform/Async/TaskContext.h"

#include <utility>

namespace Platform::Async {

TaskContext::TaskContext(MainLoop& loop, OwnerMode mode, std::weak_ptr<const void> owner)
    : m_loop(loop)
    , m_ownerMode(mode)
    , m_owner(std::move(owner))
{
}

void TaskContext::cancel()
{
    // Moved out under the lock and called after it, so the hook may itself use this context
    // without deadlock.
    std::function<void()> hook;
    {
        std::lock_guard lock(m_hookMutex);
        if (m_cancelled.exchange(true, std::memory_order_acq_rel))
            return;
        hook = std::move(m_cancelHook);
        m_cancelHook = nullptr;
    }
    if (hook)
        hook();
}

bool TaskContext::setCancelHook(std::function<void()> hook)
{
    std::lock_guard lock(m_hookMutex);
    if (m_cancelled.load(std::memory_order_acquire))
        return false;
    m_cancelHook = std::move(hook);
    return true;
}

void TaskContext::clearCancelHook()
{
    // Outlives the lock below, so the hook's captures are destroyed with the mutex free.
    std::function<void()> old;
    {
        std::lock_guard lock(m_hookMutex);
        old = std::move(m_cancelHook);
        m_cancelHook = nullptr;
    }
}

std::shared_ptr<TaskContext> TaskContext::makeChild() const
{
    return std::make_shared<TaskContext>(m_loop, m_ownerMode, m_owner);
}

void TaskContext::resume(std::coroutine_handle<> frame)
{
    if (m_ownerMode == OwnerMode::weak) {
        std::shared_ptr<const void> owner = m_owner.lock();
        if (!owner) {
            endAbandoned();
            return;
        }
        frame.resume();
        return;
    }
    frame.resume();
}

void TaskContext::rootFinished()
{
    m_root = nullptr;
    clearCancelHook();
    m_done.store(true, std::memory_order_release);
}

void TaskContext::endAbandoned()
{
    // Root, hook and done flag are settled before the frames go: awaiter destructors call back
    // into clearCancelHook(), which then finds nothing to clear.
    std::coroutine_handle<> root = std::exchange(m_root, nullptr);
    clearCancelHook();
    m_done.store(true, std::memory_order_release);
    // Destroying the root runs the destructors of every suspended frame and awaiter below it.
    if (root)
        root.destroy();
}

} // namespace Platform::Async
