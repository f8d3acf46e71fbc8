// UnavailableHotKeys.h - the session offers no way to register global chords: every chord is
// reported `unavailable`, so the caller can tell the user instead of waiting for presses.
#pragma once

#include "Platform/Desktop/HotKeys/HotKeys.h"

namespace Platform::Desktop {

class UnavailableHotKeys final : public HotKeys {
public:
    HotKeyRegistration registerChord(VirtualKey, ModifierFlags, Handler) override
    {
        return { HotKeyStatus::unavailable, 0 };
    }
    void unregisterChord(HotKeyId) override { }
};

} // namespace Platform::Desktop
