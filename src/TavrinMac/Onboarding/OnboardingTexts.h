// OnboardingTexts.h - the first-launch window's texts that name this platform's own facilities, in
// their Linux wording (this computer, the system's speech packages, the CPU). Every other text is
// used as written.
#pragma once

#include <string_view>

namespace TavrinMac::OnboardingTexts {

// The model step's card for the system engine and for Parakeet.
inline constexpr std::string_view systemEngineSubtitle
    = "System speech is built into this desktop. Language data comes from packages — you can check it now.";
inline constexpr std::string_view systemEngineTitle = "System Speech";
inline constexpr std::string_view systemEngineNote
    = "Skipping is fine — missing language data is pointed out at your first dictation.";
inline constexpr std::string_view parakeetSubtitle
    = "Tavrin transcribes entirely on this computer. That takes one download.";

} // namespace TavrinMac::OnboardingTexts
