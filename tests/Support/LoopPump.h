// LoopPump.h - runs a test's loops and queues until a condition holds while real threads (a daemon, a
// capture thread, a worker) do their part.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace Tavrin::Testing {

// Runs `pump` (whatever the test's loops and queues have ready) and looks at `condition` in turn until it
// holds or `limit` of real time has passed; the limit is a rig's guard against a hang, not a timing.
// Returns the condition after a last pump.
inline bool pumpUntil(const std::function<bool()>& condition, const std::function<void()>& pump,
    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pump();
    return condition();
}

} // namespace Tavrin::Testing
