// QueueLoop.h - a MainLoop that only queues posted work until the test runs it, so a test can see
// that a backend posted something without running it.
#pragma once

#include "Platform/Async/MainLoop.h"

#include <deque>
#include <mutex>

namespace Tavrin::Testing {

class QueueLoop final : public Platform::Async::MainLoop {
public:
    void post(std::function<void()> function) override
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(function));
    }
    Platform::Async::TimerId postAfter(Platform::Async::Duration, std::function<void()> function) override
    {
        post(std::move(function));
        return {};
    }
    void cancel(Platform::Async::TimerId) override { }
    bool isMainThread() const override { return true; }
    const Platform::Async::Clocks& clocks() const override { return Platform::Async::SystemClocks::shared(); }

    std::size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }
    void runAll()
    {
        std::deque<std::function<void()>> queue;
        {
            std::lock_guard lock(m_mutex);
            queue.swap(m_queue);
        }
        for (auto& f : queue)
            f();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

} // namespace Tavrin::Testing
