// OnboardingMicrophoneStep.h - the first-launch microphone choice: the input devices under "System
// Default", the choice stored at once under the capture service's preference.
//
// Main thread only; the preferences and the audio backend must outlive the step.
#pragma once

#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include <functional>
#include <string>
#include <vector>

namespace Platform::Audio {
class AudioCaptureBackend;
}
namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class OnboardingMicrophoneStep {
public:
    using AudioDevice = MacAudioCaptureService::AudioDevice;

    static constexpr std::string_view title = "Microphone";
    static constexpr std::string_view subtitle = "Tavrin listens to this input. Pick the one you speak into.";
    static constexpr std::string_view systemDefaultTitle = "System Default";

    // Seeds the choice from the stored preference, else "default"; the list starts empty.
    OnboardingMicrophoneStep(
        Platform::Foundation::Preferences& preferences, Platform::Audio::AudioCaptureBackend& audio);

    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    const std::vector<AudioDevice>& devices() const { return m_devices; }
    // "default" for the system default input.
    const std::string& selectedUID() const { return m_selectedUID; }

    // Re-lists the devices; a stored choice the list lacks is forgotten. Runs when the step shows and
    // on "Refresh".
    void refreshDevices();
    // A row was clicked: stored at once ("default" removes the key).
    void selectDevice(const std::string& uid);

private:
    void changed();

    Platform::Foundation::Preferences& m_preferences;
    Platform::Audio::AudioCaptureBackend& m_audio;
    std::vector<AudioDevice> m_devices;
    std::string m_selectedUID;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
