// HotkeyLabels.cpp - the fixed key names and the layout lookup.
#include "TavrinMac/Views/HotkeyLabels.h"

#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "TavrinMac/Desktop/DesktopTexts.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"

#include <algorithm>

namespace TavrinMac::HotkeyLabels {

using namespace Platform::Desktop;

std::string modifierKeyName(VirtualKey keyCode)
{
    switch (keyCode) {
    case KeyCode::rightCommand:
        return std::string(DesktopTexts::rightSuper);
    case KeyCode::command:
        return std::string(DesktopTexts::leftSuper);
    case KeyCode::shift:
        return std::string(DesktopTexts::leftShift);
    case KeyCode::option:
        return std::string(DesktopTexts::leftAlt);
    case KeyCode::control:
        return std::string(DesktopTexts::leftCtrl);
    case KeyCode::rightShift:
        return std::string(DesktopTexts::rightShift);
    case KeyCode::rightOption:
        return std::string(DesktopTexts::rightAlt);
    case KeyCode::rightControl:
        return std::string(DesktopTexts::rightCtrl);
    case KeyCode::function:
        return "Fn";
    default:
        return "Key " + std::to_string(keyCode);
    }
}

std::string modifierSymbols(ModifierFlags flags)
{
    std::string symbols;
    if (flags & ModifierFlag::control)
        symbols += DesktopTexts::chordCtrl;
    if (flags & ModifierFlag::option)
        symbols += DesktopTexts::chordAlt;
    if (flags & ModifierFlag::shift)
        symbols += DesktopTexts::chordShift;
    if (flags & ModifierFlag::command)
        symbols += DesktopTexts::chordSuper;
    return symbols;
}

std::string functionKeyLabel(VirtualKey keyCode)
{
    const auto functionKeys = GlobalHotkeyService::functionKeyCodes();
    for (std::size_t i = 0; i < functionKeys.size(); ++i)
        if (functionKeys[i] == keyCode)
            return "F" + std::to_string(i + 1);
    return "F?";
}

std::string keyName(VirtualKey keyCode, const KeyboardLayout* layout)
{
    switch (keyCode) {
    case KeyCode::returnKey:
        return "Return";
    case KeyCode::tab:
        return "Tab";
    case KeyCode::space:
        return "Space";
    case KeyCode::deleteKey:
        return "Backspace";
    case KeyCode::escape:
        return "Esc";
    case KeyCode::leftArrow:
        return "←";
    case KeyCode::rightArrow:
        return "→";
    case KeyCode::downArrow:
        return "↓";
    case KeyCode::upArrow:
        return "↑";
    default:
        break;
    }
    if (std::ranges::find(GlobalHotkeyService::functionKeyCodes(), keyCode)
        != GlobalHotkeyService::functionKeyCodes().end())
        return functionKeyLabel(keyCode);
    if (!layout)
        return "Key" + std::to_string(keyCode);
    return layout->keyName(keyCode);
}

std::string bindingLabel(const HotkeyBinding& binding, const KeyboardLayout* layout)
{
    if (binding.isModifier())
        return modifierKeyName(binding.keyCode);
    return modifierSymbols(binding.modifiers) + keyName(binding.keyCode, layout);
}

} // namespace TavrinMac::HotkeyLabels
