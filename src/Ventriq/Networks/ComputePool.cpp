// ComputePool.cpp - ranges as parts of Platform::Async::runComputeParts on the shared compute workers.
#include "Ventriq/Networks/ComputePool.h"

#include "Platform/Async/ComputeWorkers.h"

#include <cblas.h>

#include <algorithm>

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
    Platform::Async::runComputeParts(
        parts, [&](std::int64_t part) { body(count * part / parts, count * (part + 1) / parts); });
}

} // namespace Ventriq::Networks
