/*
 * Hands audio pieces from a producer to a consumer through a mutex-guarded deque and one condition
 * variable. Both ways of ending set a flag and wake the waiter, but finishing leaves queued pieces
 * to be taken while cancelling discards them.
 */
#include "Platform/Speech/AnalyzerInputSequence.h"

namespace Platform::Speech {

void AnalyzerInputSequence::yield(AnalyzerInput input)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || m_cancelled)
            return;
        m_pending.push_back(std::move(input));
    }
    m_changed.notify_all();
}

void AnalyzerInputSequence::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

void AnalyzerInputSequence::cancel()
{
    // Declared outside the locked block, so the backlog is freed only after the mutex is released.
    std::deque<AnalyzerInput> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        dropped.swap(m_pending);
    }
    m_changed.notify_all();
}

std::optional<AnalyzerInput> AnalyzerInputSequence::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_cancelled || m_finished || !m_pending.empty(); });
    // Empty here means finished and drained: with two pieces queued at finish(), two calls return
    // them and the third gives nullopt.
    if (m_cancelled || m_pending.empty())
        return std::nullopt;
    AnalyzerInput input = std::move(m_pending.front());
    m_pending.pop_front();
    return input;
}

std::optional<AnalyzerInput> AnalyzerInputSequence::tryNext()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled || m_pending.empty())
        return std::nullopt;
    AnalyzerInput input = std::move(m_pending.front());
    m_pending.pop_front();
    return input;
}

bool AnalyzerInputSequence::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool AnalyzerInputSequence::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

} // namespace Platform::Speech
