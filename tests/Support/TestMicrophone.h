// TestMicrophone.h - a mono 48 kHz input device, as the fake capture backend lists it in settings,
// onboarding and preferences tests.
#pragma once

#include "Platform/Audio/AudioInputDevice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Tavrin::Testing {

// A mono 48 kHz microphone named `name`, or "Mic <uid>" without one.
inline Platform::Audio::AudioInputDevice testMicrophone(
    std::uint32_t id, std::string uid, std::optional<std::string> name = std::nullopt)
{
    Platform::Audio::AudioInputDevice device;
    device.id = id;
    device.name = name ? std::move(*name) : "Mic " + uid;
    device.uid = std::move(uid);
    device.nominalSampleRate = 48'000;
    device.inputChannelCount = 1;
    return device;
}

} // namespace Tavrin::Testing
