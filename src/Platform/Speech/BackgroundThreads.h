// BackgroundThreads.h - one-shot worker threads that their owner can wait for at its end.
//
// The speech backend loads models and decodes off the main thread; an analyser that is destroyed
// must not make the main thread wait for a decoder, so its thread is left to finish on its own and
// only the service's destructor (at shutdown) waits for every thread still running. Any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform::Speech {

class BackgroundThreads {
public:
    BackgroundThreads();
    ~BackgroundThreads();

    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;

    // Runs `work` on a new one-shot thread labelled "org.tavrin.speech.background" (nobody joins it).
    void run(std::function<void()> work);
    // Blocks until every thread started by run() has returned.
    void waitForAll();

private:
    struct Counter {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    // Shared with the threads so the last one can signal after this object is gone.
    std::shared_ptr<Counter> m_counter;
};

} // namespace Platform::Speech
