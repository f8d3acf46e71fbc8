// OnboardingMicrophoneStep.cpp - listing the inputs and keeping the stored choice honest.
#include "TavrinMac/Onboarding/OnboardingMicrophoneStep.h"

#include "Platform/Foundation/Preferences.h"

#include <algorithm>

namespace TavrinMac {

OnboardingMicrophoneStep::OnboardingMicrophoneStep(
    Platform::Foundation::Preferences& preferences, Platform::Audio::AudioCaptureBackend& audio)
    : m_preferences(preferences)
    , m_audio(audio)
    , m_selectedUID(preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey)
                        .value_or(std::string(MacAudioCaptureService::defaultDeviceUID)))
{
}

void OnboardingMicrophoneStep::refreshDevices()
{
    m_devices = MacAudioCaptureService::inputDevices(m_audio);
    const bool listed = std::ranges::any_of(m_devices, [this](const AudioDevice& d) { return d.uid == m_selectedUID; });
    // A failed or momentarily empty listing says nothing about the stored microphone: keep it.
    if (m_selectedUID != MacAudioCaptureService::defaultDeviceUID && !listed && !m_devices.empty()) {
        m_selectedUID = std::string(MacAudioCaptureService::defaultDeviceUID);
        m_preferences.remove(MacAudioCaptureService::selectedAudioInputUIDKey);
    }
    changed();
}

void OnboardingMicrophoneStep::selectDevice(const std::string& uid)
{
    m_selectedUID = uid;
    MacAudioCaptureService::saveSelectedDeviceUID(m_preferences, uid);
    changed();
}

void OnboardingMicrophoneStep::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
