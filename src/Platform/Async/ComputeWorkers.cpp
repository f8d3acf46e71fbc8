// ComputeWorkers.cpp - a function-local pool, built on first use.
#include "Platform/Async/ComputeWorkers.h"

#include "Platform/Async/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Async {

namespace {
    std::atomic<int> g_limit { 0 };
} // namespace

int computeProcessors()
{
    static const int processors = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 1;
        return std::max(1, CPU_COUNT(&set));
    }();
    return processors;
}

int computeThreads()
{
    const int limit = g_limit.load(std::memory_order_relaxed);
    return limit > 0 ? std::min(limit, computeProcessors()) : computeProcessors();
}

void limitComputeThreads(int threads) { g_limit.store(std::max(0, threads), std::memory_order_relaxed); }

WorkerPool* computeWorkers()
{
    static const std::unique_ptr<WorkerPool> pool = computeProcessors() > 1
        ? std::make_unique<WorkerPool>(std::size_t(computeProcessors() - 1), "compute")
        : nullptr;
    return pool.get();
}

void runComputeParts(std::int64_t parts, const std::function<void(std::int64_t part)>& body)
{
    WorkerPool* const workers = computeWorkers();
    const std::int64_t helpers = workers ? std::min<std::int64_t>(parts, computeThreads()) - 1 : 0;
    if (helpers <= 0) {
        for (std::int64_t part = 0; part < parts; ++part)
            body(part);
        return;
    }
    // Joined on a condition variable: a latch or atomic wait would spin and yield before sleeping, which on
    // a busy machine costs system time for nothing.
    struct Shared {
        std::atomic<std::int64_t> next { 0 };
        std::mutex mutex;
        std::condition_variable done;
        std::int64_t running = 0;
    } shared;
    shared.running = helpers;
    auto claim = [&] {
        for (std::int64_t part = shared.next.fetch_add(1, std::memory_order_relaxed); part < parts;
             part = shared.next.fetch_add(1, std::memory_order_relaxed))
            body(part);
    };
    std::vector<WorkItem> items;
    items.reserve(std::size_t(helpers));
    for (std::int64_t helper = 0; helper < helpers; ++helper)
        items.push_back(workers->submit([&] {
            claim();
            std::lock_guard lock(shared.mutex);
            if (--shared.running == 0)
                shared.done.notify_one();
        }));
    claim();
    // Every part is claimed. A helper that has not started would find nothing left: withdraw it, so the
    // caller waits only for parts in progress.
    std::int64_t withdrawn = 0;
    for (const WorkItem& item : items)
        withdrawn += item.cancel() ? 1 : 0;
    std::unique_lock lock(shared.mutex);
    shared.running -= withdrawn;
    shared.done.wait(lock, [&] { return shared.running == 0; });
}

} // namespace Platform::Async
