// BackgroundThreads.cpp - one-shot labelled threads counted until they return.
#include "Platform/Speech/BackgroundThreads.h"

#include "Platform/Async/LabelledThread.h"

namespace Platform::Speech {

BackgroundThreads::BackgroundThreads()
    : m_counter(std::make_shared<Counter>())
{
}

BackgroundThreads::~BackgroundThreads() { waitForAll(); }

void BackgroundThreads::run(std::function<void()> work)
{
    {
        std::lock_guard lock(m_counter->mutex);
        // Counted before the thread exists, so a waitForAll() right after run() cannot see zero
        // while the work has yet to begin.
        ++m_counter->running;
    }
    Platform::Async::runOnOneShotThread(
        "org.tavrin.speech.background", [counter = m_counter, work = std::move(work)]() mutable {
            work();
            work = nullptr; // captured state goes before the owner may proceed
            std::lock_guard lock(counter->mutex);
            if (--counter->running == 0)
                counter->idle.notify_all();
        });
}

// Waits on the count, not on particular threads, so work started meanwhile can prolong the wait.
// Called from inside a work item it would never return, because that item is still counted.
void BackgroundThreads::waitForAll()
{
    std::unique_lock lock(m_counter->mutex);
    m_counter->idle.wait(lock, [this] { return m_counter->running == 0; });
}

} // namespace Platform::Speech
