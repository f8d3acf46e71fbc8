// PulseConnection.h - one client connection to the PulseAudio (or PipeWire) server: a threaded
// main loop and a context, connected on demand.
//
// The loop's thread runs every libpulse callback with the loop lock held. Other threads take the
// lock (Lock) before touching the context or any stream of it; the loop's own thread already holds
// it. Destroy the connection from another thread than its own. Internal to the PulseAudio backend.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

namespace Platform::Audio {

class PulseConnection {
public:
    // Starts the loop's thread, named `threadName` (at most 15 bytes); `clientName` is what the server
    // shows. Throws AudioBackendError when the thread cannot start.
    PulseConnection(std::string threadName, std::string clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the loop lock for a scope; does nothing on the loop's own thread (it holds it already).
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
        bool m_locked;
    };

    // Connects (or reconnects after a failure) and waits until the context is ready. The lock must
    // be held. Throws AudioBackendError (ServerUnavailable or TimedOut).
    void connect(std::chrono::milliseconds timeout);
    // True while the context is ready. The lock must be held.
    bool isReady() const;
    // Waits, releasing the lock meanwhile, until `done` is true or the time-out passed; false on
    // time-out. The lock must be held; not on the loop's thread. Callbacks wake it with signal().
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void signal();
    // The server's last error as text ("Connection refused"). The lock must be held.
    std::string lastError() const;
    bool isLoopThread() const;

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }

    // Called on the loop's thread when a ready context fails or terminates. Set before connect().
    void setOnLost(std::function<void()> callback) { m_onLost = std::move(callback); }

private:
    static void contextStateChanged(pa_context* context, void* userdata);
    void releaseContext();

    std::string m_threadName;
    std::string m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_wasReady = false;
    std::function<void()> m_onLost;
};

} // namespace Platform::Audio
