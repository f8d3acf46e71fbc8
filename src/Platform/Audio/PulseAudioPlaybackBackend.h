// PulseAudioPlaybackBackend.h - playback on the machine's PulseAudio server (PipeWire's PulseAudio
// service works the same). The server is found the usual way (PULSE_SERVER, then the user's runtime
// folder); it is never spawned.
//
// Every playback stream has a connection and a thread of its own; the server asks that thread for
// samples and the stream pulls them from the request's render function there.
#pragma once

#include "Platform/Audio/AudioPlaybackBackend.h"

#include <chrono>
#include <string>

namespace Platform::Audio {

class PulseAudioPlaybackBackend final : public AudioPlaybackBackend {
public:
    struct Options {
        // Bound on a stream's start (connecting included).
        std::chrono::milliseconds startTimeout { 15000 };
        // How much audio the server keeps queued ahead of the output: the delay between a render
        // and its sound.
        std::chrono::milliseconds targetLatency { 50 };
        // The name the server shows for this client.
        std::string clientName = "Tavrin";
    };

    PulseAudioPlaybackBackend();
    explicit PulseAudioPlaybackBackend(Options options);

    std::unique_ptr<AudioPlaybackStream> makePlaybackStream(AudioPlaybackRequest request) override;

private:
    Options m_options;
};

} // namespace Platform::Audio
