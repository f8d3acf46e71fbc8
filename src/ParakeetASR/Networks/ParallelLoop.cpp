// ParallelLoop.cpp - task counter shared by the participants; the caller waits for the last one.
#include "ParakeetASR/Networks/ParallelLoop.h"

#include "Platform/Async/ComputeWorkers.h"
#include "Platform/Async/WorkerPool.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ParakeetASR::Networks {

ParallelLoop::ParallelLoop(int threads)
    : m_threads(std::clamp(threads, 1, Platform::Async::computeWorkers() ? availableThreads() : 1))
{
    // OpenBLAS's own threads spin between calls; parallel work belongs to the shared pool.
    openblas_set_num_threads(1);
}

int ParallelLoop::availableThreads() { return Platform::Async::computeProcessors(); }

void ParallelLoop::run(int count, const std::function<void(int task, int participant)>& body)
{
    if (count <= 0)
        return;
    const int helpers = std::min({ m_threads, count, Platform::Async::computeThreads() }) - 1;
    if (helpers <= 0) {
        for (int task = 0; task < count; ++task)
            body(task, 0);
        return;
    }
    struct Shared {
        std::atomic<int> next { 0 };
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    } shared;
    shared.running = helpers;
    auto work = [&](int participant) {
        for (int task = shared.next.fetch_add(1); task < count; task = shared.next.fetch_add(1))
            body(task, participant);
    };
    for (int helper = 1; helper <= helpers; ++helper) {
        Platform::Async::computeWorkers()->submit([&, helper] {
            work(helper);
            std::lock_guard lock(shared.mutex);
            if (--shared.running == 0)
                shared.done.notify_one();
        });
    }
    work(0);
    std::unique_lock lock(shared.mutex);
    shared.done.wait(lock, [&] { return shared.running == 0; });
}

} // namespace ParakeetASR::Networks
