// ShortcutCapture.h - what the hotkey recorder's key field makes of key presses while it listens:
// one modifier key pressed and released alone, a chord, or Esc to cancel.
//
// The widget feeds it every key press (keyDown) and every change of the held modifiers
// (flagsChanged, with the key that went down or up and the modifier flags after the change), in the
// stored key codes and flags of KeyCodes.h. Main thread only.
#pragma once

#include "Platform/Desktop/Keys/KeyCodes.h"
#include "TavrinMac/Views/CaptureOutcome.h"

#include <functional>
#include <optional>
#include <set>

namespace TavrinMac {

class ShortcutCapture {
public:
    // Shift, Control, Option, Command and Function: the flags that take part in a capture.
    static constexpr Platform::Desktop::ModifierFlags captureMask = 0x9E0000;
    // The same without Function (an F-key pressed with Fn is captured without it).
    static constexpr Platform::Desktop::ModifierFlags captureMaskWithoutFunction = 0x1E0000;

    bool isCapturing() const { return m_isCapturing; }
    // Turning capture off forgets the pending and held modifiers.
    void setCapturing(bool capturing);
    // Kept until replaced; called with each outcome while capturing.
    void setOnOutcome(std::function<void(const CaptureOutcome&)> onOutcome) { m_onOutcome = std::move(onOutcome); }

    // A key went down (repeats included). False when not capturing: the event is the widget's to
    // pass on; true when it was consumed.
    bool keyDown(Platform::Desktop::VirtualKey keyCode, Platform::Desktop::ModifierFlags flags);
    // A modifier key went down or up; `flags` are the modifier flags after the change. Same result.
    bool flagsChanged(Platform::Desktop::VirtualKey keyCode, Platform::Desktop::ModifierFlags flags);

    const std::optional<Platform::Desktop::VirtualKey>& pendingModifier() const { return m_pendingModifier; }
    const std::set<Platform::Desktop::VirtualKey>& heldModifierKeyCodes() const { return m_heldModifierKeyCodes; }

private:
    void deliver(const CaptureOutcome& outcome);

    bool m_isCapturing = false;
    std::function<void(const CaptureOutcome&)> m_onOutcome;
    std::optional<Platform::Desktop::VirtualKey> m_pendingModifier;
    std::set<Platform::Desktop::VirtualKey> m_heldModifierKeyCodes;
};

} // namespace TavrinMac
