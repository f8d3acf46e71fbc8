// StoredFlagCases.h - how a preference flag that is on by default reads each kind of stored value: only
// a stored false turns it off. Shared by the tests of every such flag.
#pragma once

#include "Platform/Foundation/PreferenceValue.h"

#include <optional>
#include <string>
#include <vector>

namespace Platform::Foundation::Testing {

struct StoredFlagCase {
    std::string name;
    // Nothing stored when empty.
    std::optional<PreferenceValue> stored;
    bool on;
};

inline std::vector<StoredFlagCase> onUnlessStoredFalseCases()
{
    return {
        { "absent", std::nullopt, true },
        { "on", PreferenceValue(true), true },
        { "off", PreferenceValue(false), false },
        { "text", PreferenceValue("false"), true },
        { "integer", PreferenceValue(0), true },
    };
}

} // namespace Platform::Foundation::Testing
