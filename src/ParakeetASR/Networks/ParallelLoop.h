// ParallelLoop.h - spreads the tasks of one network step over a worker pool and the calling thread.
//
// run() is called from one thread at a time (the runtime serialises predictions) and returns when every
// task has run. Task bodies must not throw. The pool's threads come from Platform/Async.
#pragma once

#include <functional>
#include <memory>

namespace Platform::Async {
class WorkerPool;
}

namespace ParakeetASR::Networks {

class ParallelLoop {
public:
    // `threads` participants in all: the caller and threads - 1 workers (none for 1).
    explicit ParallelLoop(int threads);
    ~ParallelLoop();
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
    std::unique_ptr<Platform::Async::WorkerPool> m_pool;
};

} // namespace ParakeetASR::Networks
