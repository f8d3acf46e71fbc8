// PlatformTexts.h - the user-facing texts that name this platform's own facilities, in one place.
//
// They say what runs the speech (the CPU, the system's recogniser); the engine layer's other texts
// live with their code.
#pragma once

#include <string_view>

namespace TavrinMac::PlatformTexts {

// Catalogue row of the system speech engine (on-device recogniser shipped with the system).
inline constexpr std::string_view systemEngineDisplayName = "System Speech";
inline constexpr std::string_view systemEngineDescription = "Built in · Live preview · Provided by the system";

// The first-launch model step's card: the system engine (its title is systemEngineDisplayName) and
// Parakeet.
inline constexpr std::string_view systemEngineOnboardingSubtitle
    = "System speech is built into this desktop. Language data comes from packages — you can check it now.";
inline constexpr std::string_view systemEngineOnboardingNote
    = "Skipping is fine — missing language data is pointed out at your first dictation.";
inline constexpr std::string_view parakeetOnboardingSubtitle
    = "Tavrin transcribes entirely on this computer. That takes one download.";

// Start of the Parakeet row's description; the language count and size follow.
inline constexpr std::string_view parakeetDescriptionPrefix = "Runs on CPU · 25 languages · ";

} // namespace TavrinMac::PlatformTexts
