// KeyInjector.cpp - keystrokes built from single key events.
#include "Platform/Desktop/Paste/KeyInjector.h"

#include <vector>

namespace Platform::Desktop {

bool KeyInjector::postKeystroke(VirtualKey key, ModifierFlags modifiers)
{
    constexpr std::pair<ModifierFlags, VirtualKey> order[] = {
        { ModifierFlag::control, KeyCode::control },
        { ModifierFlag::shift, KeyCode::shift },
        { ModifierFlag::option, KeyCode::option },
        { ModifierFlag::command, KeyCode::command },
    };
    std::vector<VirtualKey> pressed;
    auto releaseAll = [&] {
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
            postKey(*it, KeyDirection::up);
    };
    for (const auto& [flag, modifierKey] : order) {
        if (!(modifiers & flag))
            continue;
        if (!postKey(modifierKey, KeyDirection::down)) {
            releaseAll();
            return false;
        }
        pressed.push_back(modifierKey);
    }
    bool ok = postKey(key, KeyDirection::down);
    if (ok)
        ok = postKey(key, KeyDirection::up);
    releaseAll();
    return ok;
}

} // namespace Platform::Desktop
