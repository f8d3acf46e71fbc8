/*
 * Runs posted functions and timers one at a time on whichever thread is inside run(). Other
 * threads only change the queues and the quit flag under the mutex and signal the condition
 * variable; run() looks at that state afresh after each function and each wakeup.
 */
#include "Platform/Async/ThreadLoop.h"

#include "Platform/Async/LabelledThread.h"
#include "Platform/Foundation/Invariant.h"

namespace Platform::Async {

ThreadLoop::ThreadLoop()
    : m_loopThread(std::this_thread::get_id())
{
}

ThreadLoop::~ThreadLoop()
{
    if (m_thread.joinable()) {
        quit();
        m_thread.join();
    }
}

void ThreadLoop::post(std::function<void()> function)
{
    // Woken under the lock: once the loop can run the function, this thread is done with the loop, which
    // its owner may then destroy.
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(function));
    m_wake.notify_one();
}

TimerId ThreadLoop::postAfter(Duration delay, std::function<void()> function)
{
    if (delay < Duration::zero())
        delay = Duration::zero();
    SteadyTime due
        = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = TimerId { m_nextSequence++ };
        // The key sorts by due time, then by sequence number: of two timers due at the same
        // instant with ids 4 and 5, 4 runs first.
        m_timers.emplace(std::make_pair(due, id.value), std::make_pair(id, std::move(function)));
        m_wake.notify_one();
    }
    return id;
}

void ThreadLoop::cancel(TimerId timer)
{
    // Declared before the lock so that the cancelled function's captures are destroyed after it is
    // released.
    std::function<void()> released;
    {
        std::lock_guard lock(m_mutex);
        // The map is ordered by due time, not id, hence the linear search; a timer that already
        // ran or was cancelled is simply not found.
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.first == timer) {
                released = std::move(it->second.second);
                m_timers.erase(it);
                break;
            }
        }
    }
}

bool ThreadLoop::isMainThread() const { return std::this_thread::get_id() == m_loopThread.load(); }

const Clocks& ThreadLoop::clocks() const { return SystemClocks::shared(); }

void ThreadLoop::run()
{
    m_loopThread.store(std::this_thread::get_id());
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_quit) {
            m_quit = false;
            return;
        }
        std::function<void()> function;
        // Posted functions go before due timers, so a timer waits until the posted queue is empty.
        if (!m_posted.empty()) {
            function = std::move(m_posted.front());
            m_posted.pop_front();
        } else if (!m_timers.empty() && m_timers.begin()->first.first <= std::chrono::steady_clock::now()) {
            function = std::move(m_timers.begin()->second.second);
            m_timers.erase(m_timers.begin());
        } else if (!m_timers.empty()) {
            m_wake.wait_until(lock, m_timers.begin()->first.first);
            continue;
        } else {
            m_wake.wait(lock);
            continue;
        }
        lock.unlock();
        function();
        // Cleared before relocking: destructors of captures may call post() or cancel(), which
        // take the same non-recursive mutex.
        function = nullptr;
        lock.lock();
    }
}

void ThreadLoop::quit()
{
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_wake.notify_all();
}

void ThreadLoop::start(std::string label)
{
    TAVRIN_INVARIANT(!m_thread.joinable(), "ThreadLoop::start: already started");
    m_thread = startLabelledThread(std::move(label), [this] { run(); });
    // run() stores the same id on the new thread; storing it here too makes isMainThread() right
    // as soon as start() returns.
    m_loopThread.store(m_thread.get_id());
}

} // namespace Platform::Async
