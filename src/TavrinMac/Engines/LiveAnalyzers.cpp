/*
 * Ties a counter to the lifetime of shared analysers: adopt() raises it, the custom deleter lowers
 * it through released(), and the drop to zero wakes everyone waiting in allReleased(). The mutex
 * guards both the counter and the waiter list.
 */
#include "TavrinMac/Engines/LiveAnalyzers.h"

namespace TavrinMac {

std::shared_ptr<LiveAnalyzers> LiveAnalyzers::create() { return std::shared_ptr<LiveAnalyzers>(new LiveAnalyzers()); }

std::shared_ptr<Platform::Speech::SpeechAnalyzer> LiveAnalyzers::adopt(
    std::unique_ptr<Platform::Speech::SpeechAnalyzer> analyzer)
{
    if (!analyzer)
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        ++m_live;
    }
    // The deleter owns a reference to the counter, so the counter outlives its analysers. The
    // analyser is deleted before the count drops, so a woken waiter finds it already destroyed.
    return std::shared_ptr<Platform::Speech::SpeechAnalyzer>(
        analyzer.release(), [self = shared_from_this()](Platform::Speech::SpeechAnalyzer* raw) {
            delete raw;
            self->released();
        });
}

void LiveAnalyzers::released()
{
    std::vector<Platform::Async::OneShot<void>> waiters;
    {
        std::lock_guard lock(m_mutex);
        if (--m_live == 0)
            waiters.swap(m_waiters);
    }
    // Completed outside the lock, so a resumed waiter may call back into this object.
    for (const auto& waiter : waiters)
        waiter.complete();
}

Platform::Async::Task<void> LiveAnalyzers::allReleased()
{
    Platform::Async::OneShot<void> done;
    {
        std::lock_guard lock(m_mutex);
        if (m_live == 0)
            co_return;
        m_waiters.push_back(done);
    }
    co_await done;
}

std::size_t LiveAnalyzers::count() const
{
    std::lock_guard lock(m_mutex);
    return m_live;
}

} // namespace TavrinMac
