/*
 * Keeps a queue of posted functions and a map of timers sorted by due time, and runs them on the
 * constructing thread when runUntilIdle(), advance() or runUntilQuiet() is called. One mutex
 * guards the queue, the timers and the virtual time, so other threads can post while the loop
 * runs. Functions are called with that mutex released.
 */
#include "Platform/Async/ManualLoop.h"

#include "Platform/Foundation/Invariant.h"

namespace Platform::Async {

ManualLoop::ManualLoop()
    : m_mainThread(std::this_thread::get_id())
    // 2026-01-01T00:00:00Z: a fixed wall origin keeps tests deterministic.
    , m_wallOrigin(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1))
{
}

ManualLoop::~ManualLoop() = default;

void ManualLoop::post(std::function<void()> function)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(function));
}

TimerId ManualLoop::postAfter(Duration delay, std::function<void()> function)
{
    std::lock_guard lock(m_mutex);
    // A negative delay counts as due now, so it cannot overtake timers that are already due.
    if (delay < Duration::zero())
        delay = Duration::zero();
    TimerId id { m_nextSequence++ };
    // The sequence number breaks ties: two timers due at the same instant have different keys and
    // run in order of posting.
    m_timers.emplace(std::make_pair(m_now + delay, id.value), std::make_pair(id, std::move(function)));
    return id;
}

void ManualLoop::cancel(TimerId timer)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.first == timer) {
            m_timers.erase(it);
            return;
        }
    }
}

bool ManualLoop::isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

bool ManualLoop::runOnePosted()
{
    std::function<void()> function;
    {
        std::lock_guard lock(m_mutex);
        if (m_posted.empty())
            return false;
        // Taken out under the lock but called after it is released, since the function may itself
        // call post(), postAfter() or cancel(), which lock the same non-recursive mutex.
        function = std::move(m_posted.front());
        m_posted.pop_front();
    }
    function();
    return true;
}

bool ManualLoop::runOneDueTimer()
{
    std::function<void()> function;
    {
        std::lock_guard lock(m_mutex);
        if (m_timers.empty() || m_timers.begin()->first.first > m_now)
            return false;
        function = std::move(m_timers.begin()->second.second);
        m_timers.erase(m_timers.begin());
    }
    function();
    return true;
}

std::size_t ManualLoop::runUntilIdle()
{
    TAVRIN_INVARIANT(isMainThread(), "ManualLoop::runUntilIdle: not on the main thread");
    std::size_t count = 0;
    for (;;) {
        // The posted queue is tried first on each pass, so a timer runs only once that queue is
        // found empty.
        if (runOnePosted() || runOneDueTimer()) {
            ++count;
            continue;
        }
        return count;
    }
}

void ManualLoop::advance(Duration delta)
{
    TAVRIN_INVARIANT(isMainThread(), "ManualLoop::advance: not on the main thread");
    Duration target;
    {
        std::lock_guard lock(m_mutex);
        target = m_now + delta;
    }
    // Work already queued runs before time moves, so timers it starts count from the old time.
    runUntilIdle();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_timers.empty() || m_timers.begin()->first.first > target)
                break;
            // Time stops at each due time in turn: advancing 10 s with timers at 3 s and 7 s runs
            // them at 3 and 7, then ends at 10. The max keeps time from going back for a timer
            // that was already overdue.
            m_now = std::max(m_now, m_timers.begin()->first.first);
        }
        runUntilIdle();
    }
    {
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, target);
    }
    runUntilIdle();
}

bool ManualLoop::runUntilQuiet(Duration limit)
{
    Duration end = now() + limit;
    for (;;) {
        runUntilIdle();
        Duration next;
        {
            std::lock_guard lock(m_mutex);
            if (m_timers.empty() && m_posted.empty())
                return true;
            // Another thread posted after runUntilIdle() returned; go round again to run it.
            if (m_timers.empty())
                continue;
            next = m_timers.begin()->first.first;
        }
        // With a limit of 5 s and the next timer 8 s away, time moves 5 s and the timer stays
        // pending.
        if (next > end) {
            advance(end - now());
            return false;
        }
        advance(next - now());
    }
}

Duration ManualLoop::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::size_t ManualLoop::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void ManualLoop::setWallTime(WallTime wall)
{
    std::lock_guard lock(m_mutex);
    // Solves wallNow() for the origin, so later readings continue from `wall` as virtual time
    // advances.
    m_wallOrigin = wall - std::chrono::duration_cast<WallTime::duration>(m_now);
}

Duration ManualLoop::continuousNow() const { return now(); }
Duration ManualLoop::monotonicNow() const { return now(); }

WallTime ManualLoop::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wallOrigin + std::chrono::duration_cast<WallTime::duration>(m_now);
}

} // namespace Platform::Async
