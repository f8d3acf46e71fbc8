// InputEvent.h - one observed key, modifier, mouse or scroll event, in the stored key vocabulary.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

namespace Platform::Desktop {

struct InputEvent {
    enum class Type { keyDown, keyUp, flagsChanged, leftMouseDown, rightMouseDown, otherMouseDown, scrollWheel };

    // Key code of a key that has no stored code (any key still counts as input).
    static constexpr VirtualKey unmappedKey = 0xFFFF;

    Type type = Type::keyDown;
    // The key for keyDown, keyUp and flagsChanged (the modifier that changed); 0 otherwise.
    VirtualKey keyCode = 0;
    // Modifier flags after the event: device-independent flags plus per-side bits.
    ModifierFlags flags = 0;

    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

} // namespace Platform::Desktop
