// LoginItemChoice.h - applying the "start at login" switch the same way wherever it shows.
#pragma once

#include "Platform/Desktop/Session/LoginItem.h"

#include <optional>

namespace TavrinMac {

// Registers or unregisters `item` as the switch asks. When that fails, answers what the system now says, for
// the switch to show (the failure is not reported); none when the choice was applied.
std::optional<bool> applyLoginItemChoice(Platform::Desktop::LoginItem& item, bool enabled);

} // namespace TavrinMac
