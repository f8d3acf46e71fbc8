// ShortcutCapture.cpp - the capture rules for key downs and modifier changes.
#include "TavrinMac/Views/ShortcutCapture.h"

#include "TavrinMac/Desktop/GlobalHotkeyService.h"

#include <algorithm>

namespace TavrinMac {

using namespace Platform::Desktop;

void ShortcutCapture::setCapturing(bool capturing)
{
    m_isCapturing = capturing;
    // Clearing on the way out means the next capture starts with nothing held or pending from this
    // one.
    if (!capturing) {
        m_pendingModifier.reset();
        m_heldModifierKeyCodes.clear();
    }
}

void ShortcutCapture::deliver(const CaptureOutcome& outcome)
{
    if (m_onOutcome)
        m_onOutcome(outcome);
}

bool ShortcutCapture::keyDown(VirtualKey keyCode, ModifierFlags flags)
{
    if (!m_isCapturing)
        return false;
    // A key pressed while a modifier is held makes a chord, so the modifier no longer counts as
    // pressed alone. With Command then K, the chord is delivered at K, and releasing Command
    // delivers nothing.
    m_pendingModifier.reset();
    const auto functionKeys = GlobalHotkeyService::functionKeyCodes();
    const bool isFunctionKey = std::find(functionKeys.begin(), functionKeys.end(), keyCode) != functionKeys.end();
    // Function is dropped only for F-keys: Fn+F5 is captured as plain F5, while Fn+K keeps the
    // flag.
    const ModifierFlags masked
        = flags & ((flags & ModifierFlag::function) && isFunctionKey ? captureMaskWithoutFunction : captureMask);
    // Only Esc without a captured modifier cancels; Command+Esc is recorded as a chord.
    if (keyCode == KeyCode::escape && masked == 0)
        deliver(CaptureOutcome::cancelled());
    else
        deliver(CaptureOutcome::captured(HotkeyBinding::chord(keyCode, masked)));
    return true;
}

bool ShortcutCapture::flagsChanged(VirtualKey keyCode, ModifierFlags flags)
{
    if (!m_isCapturing)
        return false;
    const ModifierFlags active = flags & captureMask;
    std::size_t count = 0;
    for (const ModifierFlags kind : { ModifierFlag::command, ModifierFlag::option, ModifierFlag::control,
             ModifierFlag::shift, ModifierFlag::function })
        count += (active & kind) ? 1 : 0;

    // The call does not say whether the key went down or up, so the flags are compared with the
    // set. Pressing Command gives count 1 against 0 held and inserts it; releasing it gives 0
    // against 1 and erases it.
    if (m_heldModifierKeyCodes.size() < count)
        m_heldModifierKeyCodes.insert(keyCode);
    else
        m_heldModifierKeyCodes.erase(keyCode);

    if (m_heldModifierKeyCodes.size() == 1) {
        m_pendingModifier = *m_heldModifierKeyCodes.begin();
    } else if (m_heldModifierKeyCodes.size() > 1) {
        m_pendingModifier.reset();
    } else if (m_pendingModifier) {
        const VirtualKey candidate = *m_pendingModifier;
        // Cleared before delivery, so the outcome handler finds no pending modifier and may itself
        // call setCapturing.
        m_pendingModifier.reset();
        deliver(CaptureOutcome::captured(HotkeyBinding::modifier(candidate)));
    } else if (keyCode == KeyCode::capsLock) {
        deliver(CaptureOutcome::captured(HotkeyBinding::modifier(KeyCode::capsLock)));
    }
    return true;
}

} // namespace TavrinMac
