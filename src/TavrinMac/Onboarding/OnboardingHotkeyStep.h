// OnboardingHotkeyStep.h - the first-launch hotkey step: the current hotkey as key caps above the
// recorder, and a hotkey service restart on appearing when input access changed since it started.
//
// Main thread only; everything in the Environment must outlive the step.
#pragma once

#include "TavrinMac/Desktop/HotkeyBinding.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Desktop {
class KeyboardLayout;
}

namespace TavrinMac {

class OnboardingHotkeyStep {
public:
    struct Environment {
        // The hotkey service's effective binding now.
        std::function<HotkeyBinding()> effectiveBinding;
        std::function<bool()> isInputAccessGranted;
        std::function<bool()> hotkeyServiceTrusted;
        std::function<void()> restartHotkeyService;
        // Names printing keys; none gives "Key N".
        const Platform::Desktop::KeyboardLayout* layout = nullptr;
    };

    static constexpr std::string_view title = "The hotkey";
    static constexpr std::string_view subtitle
        = "Tap it to start and stop. Hold it to record only while the key is down.";

    explicit OnboardingHotkeyStep(Environment environment);

    // Restarts the hotkey service when the session's input access differs from what it last saw.
    void appear();
    // The caps of the effective binding, recomputed at every call.
    std::vector<std::string> keycaps() const;

private:
    Environment m_environment;
};

} // namespace TavrinMac
