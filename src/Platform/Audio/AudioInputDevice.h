// AudioInputDevice.h - one audio input (a PulseAudio source) as the device list shows it.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Audio {

struct AudioInputDevice {
    // The server's object index: valid while the device exists, reused after it is gone.
    std::uint32_t id = 0;
    // Human-readable name; empty when the device reports none.
    std::string name;
    // Persistent identifier (the source name), stable across plugging and restarts; never "default".
    std::string uid;
    double nominalSampleRate = 0;
    std::uint32_t inputChannelCount = 0;
    // The server's default input at the time of listing.
    bool isDefault = false;
    // A sink's monitor (what is being played), not a microphone.
    bool isMonitor = false;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

} // namespace Platform::Audio
