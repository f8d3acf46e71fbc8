// WorkerPool.h - a fixed set of threads that run submitted work, higher priority first.
//
// Within a priority, work starts in order of submission. Destroying the pool runs the work already queued
// (unless cancelled), then joins the threads; it must not be destroyed from one of its own threads.
#pragma once

#include "Platform/Async/WorkQueue.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Async {

class WorkerPool final : public WorkQueue {
public:
    // `label` names the threads ("label.0", "label.1", ...); at least one thread.
    WorkerPool(std::size_t threadCount, std::string label);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    WorkItem submit(std::function<void()> work, WorkPriority priority = WorkPriority::standard) override;
    std::size_t threadCount() const { return m_threads.size(); }

private:
    void runWorker();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Indexed by priority, highest last.
    std::array<std::deque<std::shared_ptr<detail::WorkItemState>>, workPriorityCount> m_queues;
    std::vector<std::thread> m_threads;
};

} // namespace Platform::Async
