// EngineInfo.h - one row of the engine catalogue; its identity is `id`. A plain value; any thread
// (the recommendation test must then be safe to call there too).
#pragma once

#include "TavrinMac/Engines/EngineID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace TavrinMac {

struct EngineInfo {
    EngineID id {};
    std::string displayName;
    std::string description;
    // What this machine downloads for the model (the publisher's files); absent without a download.
    std::optional<std::int64_t> downloadSizeMB;
    // What the installed model keeps on disk once the download is converted and deleted.
    std::optional<std::int64_t> installedSizeMB;
    std::set<std::string> supportedLocaleIDs;
    // Whether this engine is the recommended one for a locale identifier.
    std::function<bool(const std::string& localeIdentifier)> isRecommendedFor;

    // The space an install holds at its peak: the download and the converted model side by side.
    std::optional<std::int64_t> installSpaceMB() const
    {
        if (!downloadSizeMB)
            return std::nullopt;
        return *downloadSizeMB + installedSizeMB.value_or(0);
    }
};

} // namespace TavrinMac
