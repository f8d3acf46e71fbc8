// FakeScreenInfo.cpp - scripted displays.
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"

namespace TavrinMac {

std::optional<Screen> FakeScreenInfo::mainScreen() const
{
    if (!mainIndex || *mainIndex >= displays.size())
        return std::nullopt;
    return displays[*mainIndex];
}

void FakeScreenInfo::announceChange() const
{
    if (m_onChanged)
        m_onChanged();
}

} // namespace TavrinMac
