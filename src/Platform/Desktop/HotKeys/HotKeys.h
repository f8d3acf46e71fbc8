// HotKeys.h - system-wide key chords that report their press and release.
//
// A chord is a key with Shift/Control/Option/Command flags. Handlers run on the MainLoop the
// backend was given. Registration and unregistration are main-thread calls.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

#include <cstdint>
#include <functional>

namespace Platform::Desktop {

enum class HotKeyStatus {
    registered,
    // Another client already holds the chord (an X11 grab failed); nothing is registered.
    conflict,
    // The key has no mapping, the flags hold Fn or another unsupported flag, or the backend cannot
    // express the chord.
    unsupported,
    // No way to register global chords in this session.
    unavailable,
};

using HotKeyId = std::uint64_t;

struct HotKeyRegistration {
    HotKeyStatus status = HotKeyStatus::unavailable;
    // Non-zero only when registered.
    HotKeyId id = 0;
};

class HotKeys {
public:
    // Called with true at the press and false at the release; auto-repeat is filtered out.
    using Handler = std::function<void(bool pressed)>;

    virtual ~HotKeys() = default;

    // Registers a chord; `handler` is kept until unregister(). Never throws.
    virtual HotKeyRegistration registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler) = 0;
    // Removes a registration; no handler call for it happens afterwards. Unknown ids are ignored.
    virtual void unregisterChord(HotKeyId id) = 0;
};

} // namespace Platform::Desktop
