// OnboardingPermissionsStep.h - the first-launch permissions: whether a microphone can be heard and
// whether the session grants input access ("access to type"), polled every second while on screen;
// a change of input access restarts the hotkey service so the hotkey takes the form it allows.
//
// Made with create(); the poll holds the step weakly. No microphone permission exists here: the
// microphone counts as allowed when the sound server lists an input. Main thread only; everything in
// the Environment must outlive the step.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace TavrinMac {

class OnboardingPermissionsStep : public std::enable_shared_from_this<OnboardingPermissionsStep> {
public:
    struct Environment {
        Platform::Async::MainLoop& loop;
        // Whether the sound server lists an input now.
        std::function<bool()> hasAudioInput;
        // Whether the session grants input access now.
        std::function<bool()> isInputAccessGranted;
        // The hotkey service's own view of input access, and its restart.
        std::function<bool()> hotkeyServiceTrusted;
        std::function<void()> restartHotkeyService;
        // "Open Settings" of the microphone row: the desktop's sound settings.
        std::function<void()> openSoundSettings;
        // "Allow…": the help page on granting input access (there is no prompt to show).
        std::function<void()> openInputAccessHelp;
        // "Open Settings" of the access row.
        std::function<void()> openAccessibilitySettings;
    };

    enum class MicrophoneStatus { denied, authorized };

    static constexpr auto pollInterval = std::chrono::seconds(1);

    // Reads both permissions as they are now.
    static std::shared_ptr<OnboardingPermissionsStep> create(Environment environment);
    ~OnboardingPermissionsStep();
    OnboardingPermissionsStep(const OnboardingPermissionsStep&) = delete;
    OnboardingPermissionsStep& operator=(const OnboardingPermissionsStep&) = delete;

    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    MicrophoneStatus micStatus() const { return m_micStatus; }
    bool accessibilityTrusted() const { return m_accessibilityTrusted; }
    // The hints and the note under the card show while input access is missing.
    bool showsAccessHints() const { return !m_accessibilityTrusted; }

    // The step came on screen / left it: starts the poll (its first pass at once) / cancels it.
    void appear();
    void disappear();
    bool isPolling() const { return m_pollTask && !m_pollTask.isDone() && !m_pollTask.isCancelled(); }

    void openMicrophoneSettings();
    void requestAccessibility();
    void openAccessibilitySettings();

private:
    explicit OnboardingPermissionsStep(Environment environment);
    Platform::Async::Task<void> pollPermissions();
    void pollOnce();
    void changed();

    Environment m_environment;
    MicrophoneStatus m_micStatus = MicrophoneStatus::denied;
    bool m_accessibilityTrusted = false;
    Platform::Async::TaskHandle m_pollTask;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
