// AccessibilitySettings.h - the desktop's motion, contrast and transparency preferences; followed live.
//
// Implemented over the desktop settings portal in the shell and faked in tests. Main thread only.
#pragma once

#include <functional>

namespace TavrinMac {

class AccessibilitySettings {
public:
    virtual ~AccessibilitySettings();

    // Animations are turned off: components animate nothing and drop press movement and scaling.
    virtual bool reduceMotion() const = 0;
    // High contrast: surfaces show the plain paper colour without grain.
    virtual bool increasedContrast() const = 0;
    // Surfaces show the plain paper colour without grain.
    virtual bool reduceTransparency() const = 0;
    // Called on the main thread after any of the three changed. Kept until replaced.
    virtual void setOnChange(std::function<void()> callback) = 0;

    // Whether backgrounds show their grain under these settings.
    bool showsGrain() const { return !reduceTransparency() && !increasedContrast(); }
};

} // namespace TavrinMac
