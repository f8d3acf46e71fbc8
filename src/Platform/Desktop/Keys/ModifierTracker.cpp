// ModifierTracker.cpp - per-side modifier state.
#include "Platform/Desktop/Keys/ModifierTracker.h"

#include "Platform/Desktop/Keys/Keyboard.h"

namespace Platform::Desktop {

namespace {
    constexpr ModifierFlags commandBits = ModifierFlag::leftCommandDevice | ModifierFlag::rightCommandDevice;
    constexpr ModifierFlags shiftBits = ModifierFlag::leftShiftDevice | ModifierFlag::rightShiftDevice;
    constexpr ModifierFlags optionBits = ModifierFlag::leftOptionDevice | ModifierFlag::rightOptionDevice;
    constexpr ModifierFlags controlBits = ModifierFlag::leftControlDevice | ModifierFlag::rightControlDevice;
} // namespace

ModifierFlags ModifierTracker::flags() const
{
    ModifierFlags flags = m_deviceBits;
    if (m_deviceBits & commandBits)
        flags |= ModifierFlag::command;
    if (m_deviceBits & shiftBits)
        flags |= ModifierFlag::shift;
    if (m_deviceBits & optionBits)
        flags |= ModifierFlag::option;
    if (m_deviceBits & controlBits)
        flags |= ModifierFlag::control;
    if (m_capsLock)
        flags |= ModifierFlag::capsLock;
    return flags;
}

std::optional<InputEvent> ModifierTracker::key(VirtualKey key, bool down, bool repeat)
{
    if (!Keyboard::isModifierKey(key))
        return InputEvent { down ? InputEvent::Type::keyDown : InputEvent::Type::keyUp, key, flags() };
    if (repeat)
        return std::nullopt;
    if (key == KeyCode::capsLock) {
        if (!down)
            return std::nullopt;
        m_capsLock = !m_capsLock;
        return InputEvent { InputEvent::Type::flagsChanged, key, flags() };
    }
    const ModifierFlags bit = Keyboard::deviceFlagBit(key);
    if (down)
        m_deviceBits |= bit;
    else if (m_deviceBits & bit)
        m_deviceBits &= ~bit;
    else
        return std::nullopt;
    return InputEvent { InputEvent::Type::flagsChanged, key, flags() };
}

InputEvent ModifierTracker::buttonDown(Button button) const
{
    switch (button) {
    case Button::left:
        return { InputEvent::Type::leftMouseDown, 0, flags() };
    case Button::right:
        return { InputEvent::Type::rightMouseDown, 0, flags() };
    case Button::other:
        return { InputEvent::Type::otherMouseDown, 0, flags() };
    }
    return { InputEvent::Type::otherMouseDown, 0, flags() };
}

InputEvent ModifierTracker::scroll() const { return { InputEvent::Type::scrollWheel, 0, flags() }; }

} // namespace Platform::Desktop
