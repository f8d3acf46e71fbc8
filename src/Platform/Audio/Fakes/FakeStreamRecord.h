// FakeStreamRecord.h - internal: what the fake capture and playback streams record about their
// lifecycle, shared by the stream the code under test owns and the test's handle.
#pragma once

#include <mutex>
#include <string>

namespace Platform::Audio {

struct FakeStreamRecord {
    // Stops the stream, counting it if it ran; waits for a running callback first, so that no
    // callback runs after it returns. Any thread.
    void stop()
    {
        std::lock_guard callbacks(callbackMutex);
        std::lock_guard lock(mutex);
        if (running)
            ++stops;
        running = false;
    }

    void markDestroyed()
    {
        std::lock_guard lock(mutex);
        destroyed = true;
    }

    bool isRunning() const
    {
        std::lock_guard lock(mutex);
        return running;
    }

    int startCount() const
    {
        std::lock_guard lock(mutex);
        return starts;
    }

    int stopCount() const
    {
        std::lock_guard lock(mutex);
        return stops;
    }

    bool isDestroyed() const
    {
        std::lock_guard lock(mutex);
        return destroyed;
    }

    std::string currentDeviceUid() const
    {
        std::lock_guard lock(mutex);
        return deviceUid;
    }

    // Held while a callback runs and by stop(): after stop() returns no callback runs.
    std::mutex callbackMutex;
    mutable std::mutex mutex; // guards the fields below and those of the owning state
    bool running = false;
    bool destroyed = false;
    int starts = 0;
    int stops = 0;
    std::string deviceUid; // of the last successful start
};

} // namespace Platform::Audio
