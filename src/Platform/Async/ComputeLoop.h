// ComputeLoop.h - spreads one piece of arithmetic over the calling thread and the shared compute workers.
//
// Two shapes over Platform::Async::runComputeParts: numbered tasks with a participant index (for
// per-participant scratch memory), and ranges of at least a grain. Either returns when all the work has run
// (its writes visible to the caller); helpers that never started are withdrawn. May be called from inside a
// body. Bodies must not throw. A network owns one and calls it from the one thread that runs its prediction.
#pragma once

#include "Platform/Async/ComputeWorkers.h"

#include <cstdint>
#include <functional>

namespace Platform::Async {

class ComputeLoop {
public:
    // `threads` participants at most: the caller and threads - 1 compute workers (none for 1), at most the
    // processors, and 1 when the process has no compute workers.
    explicit ComputeLoop(int threads = computeProcessors());

    // Participants a call may use at most, fixed at construction.
    int threads() const { return m_threads; }

    // Calls body(task, participant) once for every task in [0, count); participant is in [0, threads())
    // and no two concurrent calls share one, so it can index per-participant scratch memory.
    void run(int count, const std::function<void(int task, int participant)>& body) const;

    // Calls body(begin, end) on disjoint ranges covering [0, count), each at least `grain` long (except
    // when count itself is shorter), one per participant at most.
    void forEachRange(std::int64_t count, std::int64_t grain,
        const std::function<void(std::int64_t begin, std::int64_t end)>& body) const;

private:
    int m_threads;
};

} // namespace Platform::Async
