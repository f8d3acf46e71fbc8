// AudioPlaybackRequest.h - what a playback stream plays and where it pulls its samples from.
#pragma once

#include "Platform/Audio/AudioFormat.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace Platform::Audio {

struct AudioPlaybackRequest {
    // The output's uid (a sink name); none plays on the server's default output.
    std::optional<std::string> deviceUid;
    // The format the render function fills: 32-bit float, mono or interleaved. Other formats are
    // refused when the stream starts (AudioBackendError), never played as silence.
    AudioFormat format = AudioFormat::standard(48000, 1);
    // Called on the backend's audio thread whenever the output needs more: fill every sample of
    // `samples` (whole frames, channels interleaved). Must not block, must not call into the stream,
    // and should not allocate; what it leaves untouched is played as it was (zeros).
    std::function<void(std::span<float> samples)> render;
    // Called on the backend's thread when the stream's configuration changed under it: moved to
    // another output, the output went away, or the server was lost. The stream may have stopped
    // (check isRunning()). Must not call into the stream.
    std::function<void()> onConfigurationChange;
};

// True for the formats a playback stream can render: 32-bit float with one channel, or interleaved.
inline bool isRenderableFormat(const AudioFormat& format)
{
    return format.commonFormat() == CommonFormat::float32 && (format.channelCount() == 1 || format.isInterleaved());
}

} // namespace Platform::Audio
