// AudioCaptureBackend.h - the audio system as capture needs it: input devices, recording streams,
// device-change notifications. Implementations: PulseAudioCaptureBackend (the machine's audio
// server) and FakeAudioCaptureBackend (scripted, for tests).
//
// Every member may be called from any thread; the queries talk to the audio system and may block
// for a short, bounded time, so the main thread should not call them while it must stay responsive.
#pragma once

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/AudioCaptureRequest.h"
#include "Platform/Audio/AudioCaptureStream.h"
#include "Platform/Audio/AudioDeviceChange.h"
#include "Platform/Audio/AudioDeviceSubscription.h"
#include "Platform/Audio/AudioInputDevice.h"

#include <functional>
#include <memory>
#include <vector>

namespace Platform::Audio {

class AudioCaptureBackend {
public:
    virtual ~AudioCaptureBackend() = default;

    // Every device with at least one input channel, in the server's order, asked afresh on each
    // call. A failure (no server, no answer in time) gives an empty or shorter list, never an error.
    virtual std::vector<AudioInputDevice> inputDevices() = 0;

    // A new, idle stream for the request; nothing is connected until start(). Does not wait for the
    // audio system; throws AudioBackendError only when not even a client thread can be had.
    virtual std::unique_ptr<AudioCaptureStream> makeCaptureStream(AudioCaptureRequest request) = 0;

    // Calls `callback` on the backend's thread for every change of the input devices or the server.
    // Throws AudioBackendError when the server cannot be reached. The callback must not block.
    virtual AudioDeviceSubscription subscribeDeviceChanges(std::function<void(const AudioDeviceChange&)> callback) = 0;
};

} // namespace Platform::Audio
