// ComputePool.h - splits one piece of arithmetic across worker threads and waits for all of it.
//
// Owned by one network; forEachRange() is called by the one thread that runs the network's prediction
// (the runtime serialises predictions). The number of parts follows OpenBLAS's current thread count, so
// a caller that limits BLAS to one thread gets single-threaded networks too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform::Async {
class WorkerPool;
}

namespace Ventriq::Networks {

class ComputePool {
public:
    // `label` names the worker threads. The pool has one worker fewer than the processors this process may
    // run on (the calling thread does a part itself), and none on one processor.
    explicit ComputePool(std::string label);
    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    // Threads a product may use now: OpenBLAS's thread count, at most the pool's workers plus one.
    int threadCount() const;

    // Calls body(begin, end) on disjoint ranges covering [0, count), each at least `grain` long (except
    // when count itself is shorter), spread over threadCount() threads; returns when all are done. The
    // body must not throw.
    void forEachRange(
        std::int64_t count, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

private:
    std::unique_ptr<Platform::Async::WorkerPool> m_workers;
};

} // namespace Ventriq::Networks
