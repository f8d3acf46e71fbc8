// PulseAudioCaptureBackend.h - capture from the machine's PulseAudio server (PipeWire's PulseAudio
// service works the same). The server is found the usual way (PULSE_SERVER, then the user's runtime
// folder); it is never spawned.
//
// Device queries and subscriptions share one connection with its own thread, opened on first use
// and reopened after the server was lost; every capture stream has a connection and thread of its
// own, on which its callbacks run. Destroy the backend off its threads (not inside a callback).
#pragma once

#include "Platform/Audio/AudioCaptureBackend.h"

#include <chrono>
#include <memory>

namespace Platform::Audio {

class PulseAudioCaptureBackend final : public AudioCaptureBackend {
public:
    struct Options {
        // Bound on one device query (connecting included).
        std::chrono::milliseconds queryTimeout { 3000 };
        // Bound on a stream's start; longer than any caller's own time-out, so theirs decides.
        std::chrono::milliseconds startTimeout { 15000 };
        // The name the server shows for this client.
        std::string clientName = "Tavrin";
    };

    PulseAudioCaptureBackend();
    explicit PulseAudioCaptureBackend(Options options);
    ~PulseAudioCaptureBackend() override;

    std::vector<AudioInputDevice> inputDevices() override;
    std::unique_ptr<AudioCaptureStream> makeCaptureStream(AudioCaptureRequest request) override;
    AudioDeviceSubscription subscribeDeviceChanges(std::function<void(const AudioDeviceChange&)> callback) override;

    struct Shared;

private:
    Options m_options;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Platform::Audio
