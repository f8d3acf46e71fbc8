// ModifierTracker.h - turns key presses and releases into events with per-side modifier flags.
//
// Backends that see only raw key codes (XInput2 raw events, evdev) keep one tracker on their own
// thread. A modifier key yields flagsChanged with the flags after the change; other keys yield
// keyDown/keyUp with the current flags. Not thread-safe.
#pragma once

#include "Platform/Desktop/Keys/InputEvent.h"

#include <optional>

namespace Platform::Desktop {

class ModifierTracker {
public:
    enum class Button { left, right, other };

    // `repeat` marks an auto-repeated press: ignored for modifiers, a keyDown for other keys.
    // Returns none for a release of a modifier that was not down (state is unchanged then).
    std::optional<InputEvent> key(VirtualKey key, bool down, bool repeat = false);
    InputEvent buttonDown(Button button) const;
    InputEvent scroll() const;

    ModifierFlags flags() const;
    void reset()
    {
        m_deviceBits = 0;
        m_capsLock = false;
    }

private:
    ModifierFlags m_deviceBits = 0;
    bool m_capsLock = false;
};

} // namespace Platform::Desktop
