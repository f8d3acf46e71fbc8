// ParallelLoop.h - spreads the tasks of one network step over a worker pool and the calling thread.
//
// run() is called from one thread at a time (the runtime serialises predictions) and returns when every
// task has run. Task bodies must not throw. The helpers run on the process's one pool of compute threads
// (Platform/Async/ComputeWorkers), shared with every other network.
#pragma once

#include <functional>

namespace ParakeetASR::Networks {

class ParallelLoop {
public:
    // `threads` participants in all: the caller and threads - 1 workers (none for 1), at most the processors.
    explicit ParallelLoop(int threads);
    ParallelLoop(const ParallelLoop&) = delete;
    ParallelLoop& operator=(const ParallelLoop&) = delete;

    int threads() const { return m_threads; }

    // Calls body(task, participant) once for every task in [0, count); participant is in [0, threads())
    // and no two concurrent calls share one, so it can index per-participant scratch memory.
    void run(int count, const std::function<void(int task, int participant)>& body);

    // The participant count the process may use: the CPUs of its affinity mask.
    static int availableThreads();

private:
    int m_threads;
};

} // namespace ParakeetASR::Networks
