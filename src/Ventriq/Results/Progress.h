// Progress.h - how far work has come: a total and a completed count, and child progress objects that
// each stand for a share of the total.
//
// A child added with a pending unit count of p counts p × its own fraction toward its parent while it
// runs; once it is finished its p units join the parent's completed count and it is let go. The facade
// keeps one object across calls and adds a child per transcription, whose task drives the child (in
// audio samples). Any thread: one lock guards the counts and the children. A parent takes its
// children's locks while it holds its own, never the other way, so a child is never added to one of its
// own descendants.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Ventriq {

class Progress {
public:
    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t total);
    // The count set last, plus the pending units of every child that has finished since.
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t completed);
    // Adds `child` for `pendingUnitCount` units of this object's total; a null child is ignored.
    void addChild(std::shared_ptr<Progress> child, std::int64_t pendingUnitCount);
    // (completed + Σ running child's fraction × its pending units) / total; 0 while the total is 0 or less.
    double fractionCompleted() const;
    // Completed reaches the total, and the total is above 0.
    bool isFinished() const;

private:
    struct Child {
        std::shared_ptr<Progress> progress;
        std::int64_t pendingUnitCount = 0;
    };

    // Moves finished children's units into the completed count. Needs m_lock.
    void foldFinishedChildren() const;

    mutable std::mutex m_lock;
    std::int64_t m_total = 0;
    mutable std::int64_t m_completed = 0;
    mutable std::vector<Child> m_children;
};

} // namespace Ventriq
