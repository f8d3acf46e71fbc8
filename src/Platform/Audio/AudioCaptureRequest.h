// AudioCaptureRequest.h - what a capture stream is asked to record and where its buffers go.
#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <functional>
#include <optional>
#include <string>

namespace Platform::Audio {

struct AudioCaptureRequest {
    // The device's uid; none records from the server's default input.
    std::optional<std::string> deviceUid;
    // The format of delivered buffers; none takes the device's own rate and channel count as 32-bit
    // float planar (read once the stream has started: AudioCaptureStream::format()).
    std::optional<AudioFormat> format;
    // Every delivered buffer holds exactly this many frames, but the last one, delivered by stop(),
    // which holds what was recorded since the buffer before it.
    AudioPCMBuffer::FrameCount framesPerBuffer = 8192;
    // Called for each buffer on the backend's capture thread (the last one on the thread calling
    // stop(), never at the same time as another call). The buffer is lent for the call only
    // (copy what you keep). Must not block, must not call into the stream, and should not allocate.
    std::function<void(const AudioPCMBuffer&)> onBuffer;
    // Called on the backend's thread when the stream's configuration changed under it: moved to
    // another device, the device went away, or the server was lost. The stream may have stopped
    // (check isRunning()). Must not call into the stream; post elsewhere instead.
    std::function<void()> onConfigurationChange;
};

} // namespace Platform::Audio
