// ParagraphPreference.h - whether text after a long pause starts a new paragraph (a blank line).
#pragma once

#include <functional>

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

// The preference "paragraphBreaksEnabled": on when the key is absent, otherwise its flag. A value
// of another type (a damaged or hand-edited file) reads as absent, so the default applies. Read on
// each call; main thread, like the store.
bool paragraphBreaksEnabled(const Platform::Foundation::Preferences& preferences);

// The same read as a function the speech engines are given, so they never reach the preferences
// themselves. `preferences` must outlive the function.
std::function<bool()> paragraphBreaksPreference(const Platform::Foundation::Preferences& preferences);

} // namespace TavrinMac
