// KeyInjector.h - posts synthetic key events system-wide (to whatever has the keyboard focus).
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"

namespace Platform::Desktop {

enum class KeyDirection { down, up };

class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Posts one key event. Returns false when the key has no mapping or the backend cannot post
    // (no display, no uinput device). Main thread.
    virtual bool postKey(VirtualKey key, KeyDirection direction) = 0;

    // Presses the left-side keys of `modifiers` (Control, Shift, Option, Command in that order), then
    // `key` down and up, then releases the modifiers in reverse, with no pause. Returns false, having
    // released whatever it pressed, when any key cannot be posted. Main thread.
    bool postKeystroke(VirtualKey key, ModifierFlags modifiers);
};

} // namespace Platform::Desktop
