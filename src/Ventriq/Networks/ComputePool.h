// ComputePool.h - splits one piece of arithmetic across the shared compute workers and waits for all of it.
//
// Owned by one network; forEachRange() is called by the one thread that runs the network's prediction
// (the runtime serialises predictions). Every network's parts go to the one process-wide pool
// (Platform/Async/ComputeWorkers), and OpenBLAS runs single-threaded inside them, so no second set of
// threads competes for the same processors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Ventriq::Networks {

class ComputePool {
public:
    // `label` is kept for diagnostics; the threads are the shared pool's. Sets OpenBLAS to one thread.
    explicit ComputePool(std::string label);
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    // Threads a product may use now: Platform::Async::computeThreads().
    int threadCount() const;

    // Calls body(begin, end) on disjoint ranges covering [0, count), each at least `grain` long (except
    // when count itself is shorter), spread over threadCount() threads; returns when all are done. The
    // body must not throw.
    void forEachRange(
        std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

private:
    std::string m_label;
};

} // namespace Ventriq::Networks
