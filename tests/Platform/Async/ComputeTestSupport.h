// ComputeTestSupport.h - scopes for tests of the compute workers: a thread limit, and every worker kept busy
// so work handed to the compute workers can only run on the calling thread.
#pragma once

#include "Platform/Async/ComputeWorkers.h"
#include "Platform/Async/WorkerPool.h"

#include <future>
#include <memory>
#include <vector>

namespace Tavrin::Testing {

// Limits the compute threads for its scope, lifting the limit whatever the test's outcome.
struct ComputeThreadLimit {
    explicit ComputeThreadLimit(int threads) { Platform::Async::limitComputeThreads(threads); }
    ~ComputeThreadLimit() { Platform::Async::limitComputeThreads(0); }
    ComputeThreadLimit(const ComputeThreadLimit&) = delete;
    ComputeThreadLimit& operator=(const ComputeThreadLimit&) = delete;
};

class HeldComputeWorkers {
public:
    // Returns once every worker runs a held item (at once when the process has no compute workers).
    HeldComputeWorkers()
    {
        Platform::Async::WorkerPool* const workers = Platform::Async::computeWorkers();
        if (!workers)
            return;
        const std::shared_future<void> released = m_release.get_future().share();
        std::vector<std::future<void>> started;
        for (std::size_t i = 0; i < workers->threadCount(); ++i) {
            auto start = std::make_shared<std::promise<void>>();
            started.push_back(start->get_future());
            workers->submit([start, released] {
                start->set_value();
                released.wait();
            });
        }
        for (std::future<void>& worker : started)
            worker.wait();
    }
    ~HeldComputeWorkers() { m_release.set_value(); }
    HeldComputeWorkers(const HeldComputeWorkers&) = delete;
    HeldComputeWorkers& operator=(const HeldComputeWorkers&) = delete;

private:
    std::promise<void> m_release;
};

} // namespace Tavrin::Testing
