// DownloadProgress.h - progress of one engine download, as the views show it. A plain value.
#pragma once

#include "TavrinMac/Engines/EngineID.h"

#include <cstdint>

namespace TavrinMac {

struct DownloadProgress {
    EngineID engineID {};
    // Share of the work done, 0 to 1.
    double fractionCompleted = 0;
    // Byte count carried for display.
    std::int64_t totalBytes = 0;
    // True once the engine reports its load phase rather than its download phase.
    bool isPreparing = false;

    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

} // namespace TavrinMac
