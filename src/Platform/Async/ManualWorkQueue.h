// ManualWorkQueue.h - a WorkQueue for tests: work waits until the test runs it, on the test's thread.
//
// With a ManualLoop this makes offloaded work deterministic: the test decides when the work "finishes"
// relative to virtual time (for example after a time limit has fired).
#pragma once

#include "Platform/Async/WorkQueue.h"

#include <array>
#include <deque>
#include <mutex>

namespace Platform::Async {

class ManualWorkQueue final : public WorkQueue {
public:
    WorkItem submit(std::function<void()> work, WorkPriority priority = WorkPriority::standard) override;

    // Runs the next item (highest priority first); false when nothing is pending.
    bool runNext();
    // Runs items until none is pending (also those submitted meanwhile). Returns how many ran.
    std::size_t runAll();
    // Items submitted and neither started nor cancelled.
    std::size_t pendingCount() const;

private:
    mutable std::mutex m_mutex;
    std::array<std::deque<std::shared_ptr<detail::WorkItemState>>, workPriorityCount> m_queues;
};

} // namespace Platform::Async
