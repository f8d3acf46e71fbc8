// ComputeWorkers.cpp - a function-local pool, built on first use.
#include "Platform/Async/ComputeWorkers.h"

#include "Platform/Async/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>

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

} // namespace Platform::Async
