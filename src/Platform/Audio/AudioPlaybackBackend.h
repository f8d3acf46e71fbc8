// AudioPlaybackBackend.h - the audio system as playback needs it: output streams that pull their
// samples. Implementations: PulseAudioPlaybackBackend (the machine's audio server) and
// FakeAudioPlaybackBackend (the test pulls by hand).
//
// Every member may be called from any thread.
#pragma once

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/AudioPlaybackRequest.h"
#include "Platform/Audio/AudioPlaybackStream.h"

#include <memory>

namespace Platform::Audio {

class AudioPlaybackBackend {
public:
    virtual ~AudioPlaybackBackend() = default;

    // A new, idle stream for the request; nothing is connected until start(). Does not wait for the
    // audio system; throws AudioBackendError only when not even a client thread can be had.
    virtual std::unique_ptr<AudioPlaybackStream> makePlaybackStream(AudioPlaybackRequest request) = 0;
};

} // namespace Platform::Audio
