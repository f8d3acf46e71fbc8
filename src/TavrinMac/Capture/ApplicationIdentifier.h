// ApplicationIdentifier.h - the application's reverse-DNS identifier, in one place.
//
// Labels of audio operation threads and log subsystems start with it.
#pragma once

#include <string_view>

namespace TavrinMac {

inline constexpr std::string_view applicationIdentifier = "org.tavrin.Tavrin";

} // namespace TavrinMac
