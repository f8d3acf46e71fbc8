// FixedAccessibilitySettings.h - the desktop's motion, contrast and transparency preferences as fixed
// values: animations on, grain shown. Stands in until the settings portal is followed.
#pragma once

#include "TavrinMac/Shell/AccessibilitySettings.h"

namespace TavrinMac {

class FixedAccessibilitySettings final : public AccessibilitySettings {
public:
    bool reduceMotion() const override { return false; }
    bool increasedContrast() const override { return false; }
    bool reduceTransparency() const override { return false; }
    // Nothing ever changes.
    void setOnChange(std::function<void()>) override { }
};

} // namespace TavrinMac
