// ManualLoop.h - a MainLoop for tests that runs only when told to, in virtual time.
//
// The thread that constructs the loop is its main thread. Other threads may post (a worker that
// finishes calls post()); the test then drains with runUntilIdle() or advance(). Virtual time
// starts at an arbitrary origin and moves only through advance(); all three clocks move together.
#pragma once

#include "Platform/Async/MainLoop.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace Platform::Async {

class ManualLoop final : public MainLoop, private Clocks {
public:
    ManualLoop();
    ~ManualLoop() override;

    void post(std::function<void()> function) override;
    TimerId postAfter(Duration delay, std::function<void()> function) override;
    void cancel(TimerId timer) override;
    bool isMainThread() const override;
    const Clocks& clocks() const override { return *this; }

    // Runs posted functions (and timers already due) until none is left. Returns how many ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `delta`, running every timer that falls due at its own due
    // time, and everything posted meanwhile. Ends idle at now + delta.
    void advance(Duration delta);
    void advance(double seconds) { advance(Platform::Async::seconds(seconds)); }
    // Runs until idle, then jumps to the next timer, repeatedly, for at most `limit` of virtual time.
    // Returns true when nothing is left pending.
    bool runUntilQuiet(Duration limit);

    Duration now() const;
    std::size_t pendingTimers() const;
    // Sets the wall clock's reading at the current virtual instant.
    void setWallTime(WallTime wall);

private:
    Duration continuousNow() const override;
    Duration monotonicNow() const override;
    WallTime wallNow() const override;

    bool runOnePosted();
    bool runOneDueTimer();

    mutable std::mutex m_mutex;
    std::thread::id m_mainThread;
    std::deque<std::function<void()>> m_posted;
    // (due time, sequence) -> timer
    std::map<std::pair<Duration, std::uint64_t>, std::pair<TimerId, std::function<void()>>> m_timers;
    std::uint64_t m_nextSequence = 1;
    Duration m_now { std::chrono::hours(1) };
    WallTime m_wallOrigin;
};

} // namespace Platform::Async
