// FakeHotKeys.h - records registrations; the test presses and releases them.
#pragma once

#include "Platform/Desktop/HotKeys/HotKeys.h"

#include <map>
#include <vector>

namespace Platform::Desktop {

// Keeps accepted chords in a map keyed by id and lets the test fire their handlers, which run
// synchronously inside press() and release(). What nextStatus holds when a chord is registered
// decides whether it is accepted.
class FakeHotKeys final : public HotKeys {
public:
    struct Registration {
        VirtualKey key;
        ModifierFlags modifiers;
        Handler handler;
    };

    HotKeyRegistration registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler) override
    {
        // Logged before the status check, so refused attempts show up too. The handler is left
        // null here because the real one is moved into the active entry below.
        attempts.push_back({ key, modifiers, nullptr });
        if (nextStatus != HotKeyStatus::registered)
            return { nextStatus, 0 };
        // Ids start at 1 because 0 is what a refusal returns; a refusal uses up no id.
        const HotKeyId id = m_nextId++;
        active[id] = { key, modifiers, std::move(handler) };
        return { HotKeyStatus::registered, id };
    }
    void unregisterChord(HotKeyId id) override
    {
        if (active.erase(id))
            unregistered.push_back(id);
    }

    // Calls the handler of every active chord with this key and these flags.
    void press(VirtualKey key, ModifierFlags modifiers, bool pressed = true)
    {
        for (auto& [id, registration] : active)
            if (registration.key == key && registration.modifiers == modifiers)
                registration.handler(pressed);
    }
    void release(VirtualKey key, ModifierFlags modifiers) { press(key, modifiers, false); }

    HotKeyStatus nextStatus = HotKeyStatus::registered;
    std::vector<Registration> attempts;
    std::map<HotKeyId, Registration> active;
    std::vector<HotKeyId> unregistered;

private:
    HotKeyId m_nextId = 1;
};

} // namespace Platform::Desktop
