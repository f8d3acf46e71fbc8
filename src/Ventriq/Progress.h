// Progress.h - how far a transcription has come, in audio samples: a total and a completed count.
//
// The facade hands one to each transcription and reads it from other threads; both counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace Ventriq {

class Progress {
public:
    std::int64_t totalUnitCount() const { return m_total.load(std::memory_order_relaxed); }
    void setTotalUnitCount(std::int64_t total) { m_total.store(total, std::memory_order_relaxed); }
    std::int64_t completedUnitCount() const { return m_completed.load(std::memory_order_relaxed); }
    void setCompletedUnitCount(std::int64_t completed) { m_completed.store(completed, std::memory_order_relaxed); }
    // completed / total; 0 while the total is 0.
    double fractionCompleted() const
    {
        const auto total = totalUnitCount();
        return total > 0 ? static_cast<double>(completedUnitCount()) / static_cast<double>(total) : 0.0;
    }

private:
    std::atomic<std::int64_t> m_total { 0 };
    std::atomic<std::int64_t> m_completed { 0 };
};

} // namespace Ventriq
