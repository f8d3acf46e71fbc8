// ComputePool.cpp - ranges on a WorkerPool, joined with a latch.
#include "Ventriq/Networks/ComputePool.h"

#include "Platform/Async/WorkerPool.h"

#include <cblas.h>
#include <sched.h>

#include <algorithm>
#include <latch>

namespace Ventriq::Networks {
namespace {

    int processorCount()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 1;
        return std::max(1, CPU_COUNT(&set));
    }

} // namespace

ComputePool::ComputePool(std::string label)
{
    const int processors = processorCount();
    if (processors > 1)
        m_workers = std::make_unique<Platform::Async::WorkerPool>(std::size_t(processors - 1), std::move(label));
}

ComputePool::~ComputePool() = default;

int ComputePool::threadCount() const
{
    const int available = m_workers ? int(m_workers->threadCount()) + 1 : 1;
    return std::clamp(openblas_get_num_threads(), 1, available);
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
    std::latch done(parts - 1);
    auto bounds = [&](std::int64_t part) { return count * part / parts; };
    for (std::int64_t part = 1; part < parts; ++part) {
        m_workers->submit([&, part] {
            body(bounds(part), bounds(part + 1));
            done.count_down();
        });
    }
    body(0, bounds(1));
    done.wait();
}

} // namespace Ventriq::Networks
