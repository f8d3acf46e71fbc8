// KeycapLabels.cpp - the cap texts, reusing the recorder's key names.
#include "TavrinMac/Onboarding/KeycapLabels.h"

#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "TavrinMac/Views/HotkeyLabels.h"

#include <unicode/unistr.h>

namespace TavrinMac {

namespace ModifierFlag = Platform::Desktop::ModifierFlag;

std::vector<std::string> keycapLabels(const HotkeyBinding& binding, const Platform::Desktop::KeyboardLayout* layout)
{
    if (binding.isModifier())
        return { HotkeyLabels::modifierKeyName(binding.keyCode) };
    std::vector<std::string> labels;
    // Fn has no cap.
    if (binding.modifiers & ModifierFlag::control)
        labels.emplace_back("Ctrl");
    if (binding.modifiers & ModifierFlag::option)
        labels.emplace_back("Alt");
    if (binding.modifiers & ModifierFlag::shift)
        labels.emplace_back("Shift");
    if (binding.modifiers & ModifierFlag::command)
        labels.emplace_back("Super");
    labels.push_back(keycapKeyLabel(binding.keyCode, layout));
    return labels;
}

std::string keycapKeyLabel(Platform::Desktop::VirtualKey keyCode, const Platform::Desktop::KeyboardLayout* layout)
{
    // Without a layout the recorder's names answer "Key<code>" for every key that has no fixed name.
    const std::string fixedName = HotkeyLabels::keyName(keyCode, nullptr);
    if (fixedName != "Key" + std::to_string(keyCode))
        return fixedName;
    const std::string character = layout ? layout->keyName(keyCode) : std::string();
    if (character.empty())
        return "Key " + std::to_string(keyCode);
    std::string upper;
    icu::UnicodeString::fromUTF8(character).toUpper().toUTF8String(upper);
    return upper;
}

} // namespace TavrinMac
