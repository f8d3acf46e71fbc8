// LogindSleepWatcher.h - sleep and wake from logind's PrepareForSleep signal on the system bus.
//
// Only the broadcast signal of the bus name org.freedesktop.login1 counts (the bus filters by
// sender; signals addressed to us directly are ignored), so no other client can fake a wake. A
// thread owns the bus connection and posts to the MainLoop.
#pragma once

#include "Platform/Async/FdWatchingThread.h"
#include "Platform/Desktop/Session/SleepWatcher.h"

#include <memory>
#include <string>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Desktop {

class LogindSleepWatcher final : public SleepWatcher {
public:
    // `busAddress` empty: the system bus; tests pass a private bus.
    LogindSleepWatcher(Platform::Async::MainLoop& loop, std::string busAddress = {});
    ~LogindSleepWatcher() override;

    bool start(std::function<void()> onWillSleep, std::function<void()> onDidWake) override;
    void stop() override;

private:
    struct Callbacks;

    Platform::Async::MainLoop& m_loop;
    std::string m_busAddress;
    std::shared_ptr<Callbacks> m_callbacks;
    Platform::Async::FdWatchingThread m_thread;
};

} // namespace Platform::Desktop
