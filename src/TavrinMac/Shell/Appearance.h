// Appearance.h - whether the desktop draws light or dark; followed live.
//
// Implemented over the desktop settings portal in the shell and faked in tests. Main thread only.
#pragma once

#include <functional>
#include <optional>

namespace TavrinMac {

class Appearance {
public:
    // The portal's "color-scheme" values.
    enum class PortalColorScheme { noPreference, preferDark, preferLight };

    virtual ~Appearance();

    virtual bool isDark() const = 0;
    // Called on the main thread after isDark() changed. Kept until replaced.
    virtual void setOnChange(std::function<void()> callback) = 0;

    // The desktop's choice: the portal's colour scheme when it states one, else whether the
    // application palette's window colour is dark.
    static bool darkFrom(std::optional<PortalColorScheme> portal, bool paletteIsDark);
};

} // namespace TavrinMac
