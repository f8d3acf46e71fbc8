// FdWatchingThread.h - a labelled thread that waits on file descriptors (a display connection, a bus, input
// devices) until they are ready, it is woken, or it is told to stop.
//
// The body runs on the thread and owns what it watches: it does the work at hand, then calls
// `waiter.wait(fds)`, and ends (cleaning up on its own thread) when wait() returns false. wake() makes the
// current or next wait() return true, so the body looks at work handed to it from other threads; stop()
// makes every wait() from then on return false and joins the thread. Any thread may call wake(); start()
// and stop() belong to the owner and never run on the thread itself.
#pragma once

#include "Platform/Async/LabelledThread.h"

#include <poll.h>

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Platform::Async {

class FdWatchingThread {
public:
    // What the body waits with; it belongs to the thread.
    class Waiter {
    public:
        // Blocks until one of `fds` has an event (their `revents` are filled in), wake() was called, or stop
        // was requested. True to go on; false when the thread is to end (stop was requested, or the
        // descriptors cannot be waited on at all). Interrupted waits are resumed.
        bool wait(std::span<pollfd> fds);
        // True when stop was requested (the body may check it between pieces of long work).
        bool isStopping() const;

    private:
        friend class FdWatchingThread;
        explicit Waiter(FdWatchingThread& owner)
            : m_owner(owner)
        {
        }
        FdWatchingThread& m_owner;
        std::vector<pollfd> m_all;
    };
    using Body = std::function<void(Waiter&)>;

    FdWatchingThread();
    // Stops and joins.
    ~FdWatchingThread();
    FdWatchingThread(const FdWatchingThread&) = delete;
    FdWatchingThread& operator=(const FdWatchingThread&) = delete;

    // Starts `body` on a new thread labelled `label` (in full for logs, its tail as the OS name). Stops a
    // thread started earlier first.
    void start(std::string label, Body body);
    // True from start() until stop(), also when the body has already returned on its own.
    bool isStarted() const { return m_thread.joinable(); }
    const std::string& label() const { return m_thread.label(); }

    // Makes the body's current or next wait() return. Any thread; nothing happens when no thread runs.
    void wake();
    // Makes the body's waits return false, then joins the thread. Nothing when not started.
    void stop();

private:
    void notify();
    void drain();

    int m_wakeFd = -1;
    std::atomic<bool> m_stopping { false };
    LabelledThread m_thread;
};

} // namespace Platform::Async
