// ObservedHotKeys.cpp - chord matching over InputEvents.
#include "Platform/Desktop/HotKeys/ObservedHotKeys.h"

#include "Platform/Desktop/Keys/Keyboard.h"

#include <vector>

namespace Platform::Desktop {

// Turns the observer's key events into chord presses and releases. The observer runs only while it
// is needed: registerChord() starts it if it is idle, and removing the last chord stops it. Each
// event passes through handle(), which updates every chord's pressed state first and calls
// handlers last.
ObservedHotKeys::ObservedHotKeys(std::unique_ptr<InputObserver> observer)
    : m_observer(std::move(observer))
{
}

ObservedHotKeys::~ObservedHotKeys() { m_observer->stop(); }

HotKeyRegistration ObservedHotKeys::registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler)
{
    if (!Keyboard::keysym(key) || Keyboard::isModifierKey(key) || !Keyboard::hasOnlySupportedModifiers(modifiers))
        return { HotKeyStatus::unsupported, 0 };
    if (!m_observer->isRunning() && !m_observer->start([this](const InputEvent& event) { handle(event); }))
        return { HotKeyStatus::unavailable, 0 };
    const HotKeyId id = m_nextId++;
    // The handler is shared so that a call collected in handle() keeps it alive even if the chord
    // is erased meanwhile.
    m_chords[id]
        = Chord { key, modifiers & Keyboard::supportedModifiers, std::make_shared<Handler>(std::move(handler)) };
    return { HotKeyStatus::registered, id };
}

void ObservedHotKeys::unregisterChord(HotKeyId id)
{
    m_chords.erase(id);
    if (m_chords.empty())
        m_observer->stop();
}

void ObservedHotKeys::handle(const InputEvent& event)
{
    if (event.type != InputEvent::Type::keyDown && event.type != InputEvent::Type::keyUp)
        return;
    const bool down = event.type == InputEvent::Type::keyDown;
    // Handlers may unregister chords: collect first, call afterwards.
    std::vector<std::pair<std::shared_ptr<Handler>, bool>> calls;
    for (auto& [id, chord] : m_chords) {
        if (chord.key != event.keyCode)
            continue;
        // The pressed flag drops auto-repeat: a second key down without a key up in between
        // matches nothing. Flags outside the supported set are masked off before comparing.
        if (down && !chord.pressed && (event.flags & Keyboard::supportedModifiers) == chord.modifiers) {
            chord.pressed = true;
            calls.emplace_back(chord.handler, true);
        } else if (!down && chord.pressed) {
            // Modifiers are not compared here, so letting go of Control before the key still
            // delivers the release.
            chord.pressed = false;
            calls.emplace_back(chord.handler, false);
        }
    }
    for (auto& [handler, pressed] : calls)
        (*handler)(pressed);
}

} // namespace Platform::Desktop
