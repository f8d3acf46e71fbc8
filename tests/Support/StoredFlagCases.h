// StoredFlagCases.h - how a preference flag that is on by default reads each kind of stored value: only
// a stored false turns it off. Shared by the tests of every such flag.
#pragma once

#include "Platform/Foundation/PreferenceValue.h"

#include <optional>
#include <string>
#include <vector>

namespace Tavrin::Testing {

struct StoredFlagCase {
    std::string name;
    // Nothing stored when empty.
    std::optional<Platform::Foundation::PreferenceValue> stored;
    bool on;
};

inline std::vector<StoredFlagCase> onUnlessStoredFalseCases()
{
    return {
        { "absent", std::nullopt, true },
        { "on", Platform::Foundation::PreferenceValue(true), true },
        { "off", Platform::Foundation::PreferenceValue(false), false },
        { "text", Platform::Foundation::PreferenceValue("false"), true },
        { "integer", Platform::Foundation::PreferenceValue(0), true },
    };
}

} // namespace Tavrin::Testing
