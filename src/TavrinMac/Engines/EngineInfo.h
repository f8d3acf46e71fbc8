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
    // Size of the model download; absent for an engine without a download.
    std::optional<std::int64_t> downloadSizeMB;
    std::set<std::string> supportedLocaleIDs;
    // Whether this engine is the recommended one for a locale identifier.
    std::function<bool(const std::string& localeIdentifier)> isRecommendedFor;
};

} // namespace TavrinMac
