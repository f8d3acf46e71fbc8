// ObservedHotKeys.h - global chords recognised in the observed input stream (no grab).
//
// Used where chords cannot be grabbed but input can be read (evdev on Wayland): the chord still
// reaches the focused application as well. A press is the chord's key going down while exactly the
// chord's modifiers are held; its release is that key going up. Main thread; handlers run on the
// main loop like the observer's events.
#pragma once

#include "Platform/Desktop/HotKeys/HotKeys.h"
#include "Platform/Desktop/Input/InputObserver.h"

#include <map>
#include <memory>

namespace Platform::Desktop {

class ObservedHotKeys final : public HotKeys {
public:
    explicit ObservedHotKeys(std::unique_ptr<InputObserver> observer);
    ~ObservedHotKeys() override;

    // Modifier keys cannot be a chord's key here (`unsupported`); `unavailable` when the observer
    // cannot start.
    HotKeyRegistration registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler) override;
    void unregisterChord(HotKeyId id) override;

private:
    struct Chord {
        VirtualKey key;
        ModifierFlags modifiers;
        std::shared_ptr<Handler> handler;
        bool pressed = false;
    };

    void handle(const InputEvent& event);

    std::unique_ptr<InputObserver> m_observer;
    std::map<HotKeyId, Chord> m_chords;
    HotKeyId m_nextId = 1;
};

} // namespace Platform::Desktop
