// ComputePool.cpp - ranges on the shared compute workers, joined on a condition variable (std::latch
// spins and yields before it sleeps, which on a busy machine costs system time for nothing).
#include "Ventriq/Networks/ComputePool.h"

#include "Platform/Async/ComputeWorkers.h"
#include "Platform/Async/WorkerPool.h"

#include <cblas.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace Ventriq::Networks {

ComputePool::ComputePool(std::string label)
    : m_label(std::move(label))
{
    // OpenBLAS's own threads spin between calls; every product here is split across the shared pool instead.
    openblas_set_num_threads(1);
}

int ComputePool::threadCount() const
{
    return Platform::Async::computeWorkers() ? Platform::Async::computeThreads() : 1;
}

void ComputePool::forEachRange(
    std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body)
{
    if (count <= 0)
        return;
    const std::int64_t parts = std::clamp<std::int64_t>(count / std::max<std::int64_t>(grain, 1), 1, threadCount());
    if (parts == 1) {
        body(0, count);
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    std::int64_t running = parts - 1;
    auto bounds = [&](std::int64_t part) { return count * part / parts; };
    for (std::int64_t part = 1; part < parts; ++part) {
        Platform::Async::computeWorkers()->submit([&, part] {
            body(bounds(part), bounds(part + 1));
            std::lock_guard lock(mutex);
            if (--running == 0)
                done.notify_one();
        });
    }
    body(0, bounds(1));
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return running == 0; });
}

} // namespace Ventriq::Networks
