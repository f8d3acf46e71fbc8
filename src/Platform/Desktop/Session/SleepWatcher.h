// SleepWatcher.h - notice of the machine going to sleep and waking up.
#pragma once

#include <functional>

namespace Platform::Desktop {

class SleepWatcher {
public:
    virtual ~SleepWatcher() = default;

    // Starts watching; both callbacks are kept until stop() and called on the main loop. Returns
    // false when sleep cannot be watched (no system bus). Main thread.
    virtual bool start(std::function<void()> onWillSleep, std::function<void()> onDidWake) = 0;
    // No callback runs after stop() returns. Main thread.
    virtual void stop() = 0;
};

} // namespace Platform::Desktop
