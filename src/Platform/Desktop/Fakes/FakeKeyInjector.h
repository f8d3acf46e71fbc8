// FakeKeyInjector.h - records every posted key event; can be told to fail.
#pragma once

#include "Platform/Desktop/Paste/KeyInjector.h"

#include <vector>

namespace Platform::Desktop {

class FakeKeyInjector final : public KeyInjector {
public:
    struct Posted {
        VirtualKey key;
        KeyDirection direction;
        friend bool operator==(const Posted&, const Posted&) = default;
    };

    bool postKey(VirtualKey key, KeyDirection direction) override
    {
        if (!postSucceeds)
            return false;
        posted.push_back({ key, direction });
        return true;
    }

    bool postSucceeds = true;
    std::vector<Posted> posted;
};

} // namespace Platform::Desktop
