// Progress.cpp - the counts of a progress object and the shares of its children.
#include "Ventriq/Results/Progress.h"

#include <algorithm>

namespace Ventriq {

// Keeps a total and a completed count under one lock, with child objects that each stand for a
// share of the parent's units. An unfinished child adds a partial share to the fraction only; once
// finished, its whole share moves into the completed count and the child is dropped.
std::int64_t Progress::totalUnitCount() const
{
    std::lock_guard lock(m_lock);
    return m_total;
}

void Progress::setTotalUnitCount(std::int64_t total)
{
    std::lock_guard lock(m_lock);
    m_total = total;
}

std::int64_t Progress::completedUnitCount() const
{
    std::lock_guard lock(m_lock);
    foldFinishedChildren();
    return m_completed;
}

void Progress::setCompletedUnitCount(std::int64_t completed)
{
    std::lock_guard lock(m_lock);
    // Children that finished before this call counted already; the new count replaces theirs too.
    foldFinishedChildren();
    m_completed = completed;
}

void Progress::addChild(std::shared_ptr<Progress> child, std::int64_t pendingUnitCount)
{
    if (!child || child.get() == this)
        return;
    std::lock_guard lock(m_lock);
    m_children.push_back({ std::move(child), pendingUnitCount });
}

double Progress::fractionCompleted() const
{
    std::lock_guard lock(m_lock);
    foldFinishedChildren();
    if (m_total <= 0)
        return 0.0;
    // With a total of 100, 20 completed and a half-done child worth 40, the result is (20 + 0.5 x
    // 40) / 100 = 0.4.
    double completed = static_cast<double>(m_completed);
    for (const auto& child : m_children)
        completed += child.progress->fractionCompleted() * static_cast<double>(child.pendingUnitCount);
    return completed / static_cast<double>(m_total);
}

bool Progress::isFinished() const
{
    std::lock_guard lock(m_lock);
    foldFinishedChildren();
    return m_total > 0 && m_completed >= m_total;
}

// The caller must hold m_lock.
void Progress::foldFinishedChildren() const
{
    const auto finished = std::stable_partition(
        m_children.begin(), m_children.end(), [](const Child& child) { return !child.progress->isFinished(); });
    for (auto child = finished; child != m_children.end(); ++child)
        m_completed += child->pendingUnitCount;
    // Dropping the counted children keeps their units from being added again by the next call.
    m_children.erase(finished, m_children.end());
}

} // namespace Ventriq
