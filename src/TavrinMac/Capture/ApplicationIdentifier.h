// ApplicationIdentifier.h - the application's reverse-DNS identifier, in one place.
//
// Labels of audio operation threads start with it; log subsystems are "org.tavrin.<module>".
#pragma once

#include <string_view>

namespace TavrinMac {

inline constexpr std::string_view applicationIdentifier = "org.tavrin.Tavrin";

} // namespace TavrinMac
