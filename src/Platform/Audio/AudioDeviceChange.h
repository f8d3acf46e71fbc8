// AudioDeviceChange.h - what a device-change subscriber is told.
#pragma once

#include <cstdint>

namespace Platform::Audio {

struct AudioDeviceChange {
    enum class Kind {
        deviceAdded,
        deviceRemoved,
        deviceChanged,
        // The server's default input (or other server-wide setting) changed.
        serverChanged,
        // The connection to the audio server is gone; the subscription delivers nothing more.
        serverLost,
    };
    Kind kind;
    // The device's id (AudioInputDevice::id) for the Device* kinds, else 0.
    std::uint32_t deviceId = 0;

    friend bool operator==(const AudioDeviceChange&, const AudioDeviceChange&) = default;
};

} // namespace Platform::Audio
