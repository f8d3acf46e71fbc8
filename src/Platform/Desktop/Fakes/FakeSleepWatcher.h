// FakeSleepWatcher.h - the test sends the machine to sleep and wakes it.
#pragma once

#include "Platform/Desktop/Session/SleepWatcher.h"

namespace Platform::Desktop {

// Holds the two callbacks given to start() and runs them synchronously when the test calls sleep()
// or wake(). Before a successful start() and after stop() both do nothing.
class FakeSleepWatcher final : public SleepWatcher {
public:
    bool start(std::function<void()> onWillSleep, std::function<void()> onDidWake) override
    {
        ++starts;
        // A refused start is still counted, and it leaves callbacks from an earlier successful
        // start in place.
        if (!startSucceeds)
            return false;
        m_onWillSleep = std::move(onWillSleep);
        m_onDidWake = std::move(onDidWake);
        return true;
    }
    void stop() override
    {
        m_onWillSleep = nullptr;
        m_onDidWake = nullptr;
    }

    void sleep()
    {
        if (m_onWillSleep)
            m_onWillSleep();
    }
    void wake()
    {
        if (m_onDidWake)
            m_onDidWake();
    }
    bool isWatching() const { return static_cast<bool>(m_onDidWake); }

    bool startSucceeds = true;
    int starts = 0;

private:
    std::function<void()> m_onWillSleep;
    std::function<void()> m_onDidWake;
};

} // namespace Platform::Desktop
