// MainLoop.h - the main thread's event loop, passed to every main-confined object.
//
// post() and postAfter() may be called from any thread; the functions run on the main thread, in
// order of posting (timers in order of due time, then of posting). Timers are measured on the
// loop's continuous clock. cancel() of a timer that already ran or was cancelled does nothing.
#pragma once

#include "Platform/Async/Clocks.h"

#include <cstdint>
#include <functional>

namespace Platform::Async {

struct TimerId {
    std::uint64_t value = 0;
    friend bool operator==(TimerId, TimerId) = default;
};

class MainLoop {
public:
    virtual ~MainLoop() = default;

    virtual void post(std::function<void()> function) = 0;
    virtual TimerId postAfter(Duration delay, std::function<void()> function) = 0;
    virtual void cancel(TimerId timer) = 0;
    // True on the thread that runs the loop's functions.
    virtual bool isMainThread() const = 0;
    // The loop's clocks: real ones for real loops, virtual ones for ManualLoop.
    virtual const Clocks& clocks() const = 0;
};

} // namespace Platform::Async
