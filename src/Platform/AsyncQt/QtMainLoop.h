// QtMainLoop.h - the application's MainLoop on Qt's event loop.
//
// Construct it on the thread that runs the QCoreApplication, after the application object exists; that
// thread is the main thread. post() queues a function on Qt's event queue (in posting order). Timers are
// kept on the continuous clock (CLOCK_BOOTTIME, which counts through system sleep): one Qt timer is armed
// for the earliest due time, at most a second ahead, so timers due during a sleep run within a second of
// waking. post(), postAfter() and cancel() may be called from any thread. Functions still queued when the
// loop is destroyed are dropped.
#pragma once

#include "Platform/Async/MainLoop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class QObject;
class QTimer;

namespace Platform::Async {

class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(std::function<void()> function) override;
    TimerId postAfter(Duration delay, std::function<void()> function) override;
    void cancel(TimerId timer) override;
    bool isMainThread() const override;
    const Clocks& clocks() const override;

    // The longest a Qt timer is armed for; due timers are looked for at least this often.
    static constexpr Duration maximumTimerWait = std::chrono::seconds(1);

private:
    void runDueTimers();
    void rearm();

    std::thread::id m_mainThread;
    std::unique_ptr<QObject> m_context;
    QTimer* m_timer = nullptr;

    std::mutex m_mutex;
    // (due time on the continuous clock, sequence) -> timer
    std::map<std::pair<Duration, std::uint64_t>, std::pair<TimerId, std::function<void()>>> m_timers;
    std::uint64_t m_nextSequence = 1;
};

} // namespace Platform::Async
