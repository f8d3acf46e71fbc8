// PumpedLoop.h - a MainLoop for tests whose work arrives from real background threads: the test
// thread pumps posted functions until a condition holds.
#pragma once

#include "Platform/Async/MainLoop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Tavrin::Testing {

class PumpedLoop final : public Platform::Async::MainLoop {
public:
    void post(std::function<void()> function) override
    {
        // Woken under the lock: once the test can run the function, the posting thread is done with the
        // loop, which the test may then destroy.
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(function));
        m_changed.notify_all();
    }
    Platform::Async::TimerId postAfter(Platform::Async::Duration, std::function<void()>) override
    {
        std::abort(); // not used by the code under test
    }
    void cancel(Platform::Async::TimerId) override { }
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    const Platform::Async::Clocks& clocks() const override { return Platform::Async::SystemClocks::shared(); }

    // Runs posted functions until `done()` is true. The guard only stops a hung rig; it is far above
    // any expected duration. Returns done().
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds guard = std::chrono::seconds(120))
    {
        const auto giveUp = std::chrono::steady_clock::now() + guard;
        while (!done()) {
            std::function<void()> next;
            {
                std::unique_lock lock(m_mutex);
                if (!m_changed.wait_until(lock, giveUp, [this] { return !m_posted.empty(); }))
                    return done();
                next = std::move(m_posted.front());
                m_posted.pop_front();
            }
            next();
        }
        return true;
    }

    // Runs posted functions until `done()` is true, however long that takes. For work on other threads
    // that posts its reply into this loop (a model's worker under a sanitizer on a loaded machine): the
    // loop must not go while such a reply may still come, so the test never gives up and returns early;
    // ctest's time-out ends a hung run by ending the process.
    void pumpUntilDone(const std::function<bool()>& done)
    {
        while (!done()) {
            std::function<void()> next;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_posted.empty(); });
                next = std::move(m_posted.front());
                m_posted.pop_front();
            }
            next();
        }
    }

private:
    std::thread::id m_mainThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_posted;
};

} // namespace Tavrin::Testing
