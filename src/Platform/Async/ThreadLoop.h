// ThreadLoop.h - a real MainLoop for headless tools and off-main tasks: on the calling thread (run()) or on
// a thread of its own (start()).
//
// post(), postAfter(), cancel() and quit() may be called from any thread; each is done with the loop
// before what it posted can run, so the owner may destroy the loop as soon as a reply from another thread
// has run. Timers wait on the steady clock; clocks() are the machine's real clocks. The loop's thread is
// the one inside run() (or the one start() created; before either, the constructing thread). Functions
// still queued when the loop is destroyed never run. Destroying a started loop quits and joins its thread.
#pragma once

#include "Platform/Async/MainLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace Platform::Async {

class ThreadLoop final : public MainLoop {
public:
    ThreadLoop();
    ~ThreadLoop() override;
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    void post(std::function<void()> function) override;
    TimerId postAfter(Duration delay, std::function<void()> function) override;
    void cancel(TimerId timer) override;
    bool isMainThread() const override;
    const Clocks& clocks() const override;

    // Runs functions and due timers on the calling thread until quit(). A quit() before run() makes run()
    // return at once (after resetting, so the loop can be run again).
    void run();
    // Makes run() return after the function it is running. Any thread.
    void quit();
    // Runs the loop on a new labelled thread until quit() or destruction.
    void start(std::string label);

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_posted;
    std::map<std::pair<SteadyTime, std::uint64_t>, std::pair<TimerId, std::function<void()>>> m_timers;
    std::uint64_t m_nextSequence = 1;
    bool m_quit = false;
    std::atomic<std::thread::id> m_loopThread;
    std::thread m_thread;
};

} // namespace Platform::Async
