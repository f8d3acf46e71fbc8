// ViewsTexts.h - the panes' user-facing texts that name this platform's own facilities, in their
// Linux wording (input access and the desktop's settings, Super/Alt/Ctrl for the modifier keys).
// Every other text is used as written.
#pragma once

#include "TavrinMac/Desktop/DesktopTexts.h"

#include <string_view>

namespace TavrinMac::ViewsTexts {

// Hotkey recorder: the refusals that name keys or access (the others are used as written).
inline constexpr std::string_view rejectionCommandInChord = DesktopTexts::rejectionCommandInChord;
inline constexpr std::string_view rejectionModifierNeedsAccess = DesktopTexts::rejectionModifierNeedsAccess;
inline constexpr std::string_view recorderHint = DesktopTexts::recorderHint;
inline constexpr std::string_view singleKeyPaused = DesktopTexts::singleKeyPaused;
inline constexpr std::string_view singleKeyNeedsAccess = DesktopTexts::singleKeyNeedsAccess;
inline constexpr std::string_view openSettings = DesktopTexts::openSettings;

// Preferences, "Access to type" without access.
inline constexpr std::string_view accessMissingExplanation
    = "Without this, text is only copied to the clipboard — nothing is pasted, and the hotkey has to be a key "
      "combination instead of a single key.";
inline constexpr std::string_view accessGrantHowTo = DesktopTexts::accessGrantHowTo;
inline constexpr std::string_view accessAlreadyGranted = DesktopTexts::accessAlreadyGranted;
inline constexpr std::string_view accessGranted = "Tavrin can paste into the active app.";

// Model catalogue: the system engine's row and Parakeet's hardware.
inline constexpr std::string_view systemEngineBlurb = "Language data comes with the system's speech packages.";
inline constexpr std::string_view systemEngineBadgeProvided = "Provided by the system";
inline constexpr std::string_view parakeetBlurb = "Runs on the CPU, tuned for European languages.";
inline constexpr std::string_view parakeetHardwareBadge = "CPU";
// The system engine's symbol: a plain desktop computer, no vendor's logo.
inline constexpr std::string_view systemEngineSymbol = "desktopcomputer";

} // namespace TavrinMac::ViewsTexts
