// ComputeLoop.cpp - participants or ranges as the parts of runComputeParts.
#include "Platform/Async/ComputeLoop.h"

#include <algorithm>
#include <atomic>

namespace Platform::Async {

ComputeLoop::ComputeLoop(int threads)
    : m_threads(std::clamp(threads, 1, computeWorkers() ? computeProcessors() : 1))
{
}

void ComputeLoop::run(int count, const std::function<void(int task, int participant)>& body) const
{
    if (count <= 0)
        return;
    const int participants = std::min({ m_threads, count, computeThreads() });
    if (participants <= 1) {
        for (int task = 0; task < count; ++task)
            body(task, 0);
        return;
    }
    // Each part is one participant taking tasks from a shared counter until none is left, so a participant
    // slow to start leaves its tasks to the others.
    std::atomic<int> next { 0 };
    runComputeParts(participants, [&](std::int64_t participant) {
        for (int task = next.fetch_add(1, std::memory_order_relaxed); task < count;
             task = next.fetch_add(1, std::memory_order_relaxed))
            body(task, static_cast<int>(participant));
    });
}

void ComputeLoop::forEachRange(
    std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t begin, std::int64_t end)>& body) const
{
    if (count <= 0)
        return;
    const std::int64_t parts
        = std::clamp<std::int64_t>(count / std::max<std::int64_t>(grain, 1), 1, std::min(m_threads, computeThreads()));
    if (parts == 1) {
        body(0, count);
        return;
    }
    runComputeParts(parts, [&](std::int64_t part) { body(count * part / parts, count * (part + 1) / parts); });
}

} // namespace Platform::Async
