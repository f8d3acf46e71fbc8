// LoginItemChoice.cpp - the switch's registration, with the system's answer on failure.
#include "TavrinMac/Views/LoginItemChoice.h"

#include <exception>

namespace TavrinMac {

std::optional<bool> applyLoginItemChoice(Platform::Desktop::LoginItem& item, bool enabled)
{
    try {
        if (enabled)
            item.registerItem();
        else
            item.unregisterItem();
        return std::nullopt;
    } catch (const std::exception&) {
        // Not reported: the switch shows what the system now says.
    }
    return item.status() == Platform::Desktop::LoginItem::Status::enabled;
}

} // namespace TavrinMac
