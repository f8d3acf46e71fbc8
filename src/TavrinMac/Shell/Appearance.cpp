// Appearance.cpp - the rule that turns the desktop's signals into light or dark.
#include "TavrinMac/Shell/Appearance.h"

namespace TavrinMac {

Appearance::~Appearance() = default;

bool Appearance::darkFrom(std::optional<PortalColorScheme> portal, bool paletteIsDark)
{
    if (portal == PortalColorScheme::preferDark)
        return true;
    if (portal == PortalColorScheme::preferLight)
        return false;
    return paletteIsDark;
}

} // namespace TavrinMac
