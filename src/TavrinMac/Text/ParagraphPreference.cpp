#include "TavrinMac/Text/ParagraphPreference.h"

#include "Platform/Foundation/Preferences.h"

namespace TavrinMac {

bool paragraphBreaksEnabled(const Platform::Foundation::Preferences& preferences)
{
    return preferences.flag("paragraphBreaksEnabled").value_or(true);
}

std::function<bool()> paragraphBreaksPreference(const Platform::Foundation::Preferences& preferences)
{
    return [&preferences] { return paragraphBreaksEnabled(preferences); };
}

} // namespace TavrinMac
