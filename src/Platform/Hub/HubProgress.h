// HubProgress.h - progress of a snapshot download in bytes.
#pragma once

#include <cstdint>

namespace Platform::Hub {

struct HubProgress {
    std::int64_t completedBytes = 0;
    std::int64_t totalBytes = 0;

    // 0 to 1; a snapshot with nothing to fetch counts as complete.
    double fractionCompleted() const
    {
        if (totalBytes <= 0)
            return 1.0;
        double fraction = static_cast<double>(completedBytes) / static_cast<double>(totalBytes);
        return fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    }
};

} // namespace Platform::Hub
