// AudioCaptureStream.h - one recording stream of a capture backend (what the capture service calls
// an engine): made idle, started, stopped, started again, destroyed.
//
// start(), stop() and the destructor talk to the audio system and may block: call them on a
// labelled operation thread (AudioOperation.h), never on the main thread, and never from the
// stream's own callbacks. One caller at a time per stream. Callbacks run on the backend's thread;
// once stop() returns no buffer callback runs any more.
#pragma once

#include "Platform/Audio/AudioFormat.h"

#include <optional>
#include <string>

namespace Platform::Audio {

class AudioCaptureStream {
public:
    // Stops the stream when it runs.
    virtual ~AudioCaptureStream() = default;

    // Connects to the device and starts delivering buffers; returns once the stream runs. Throws
    // AudioBackendError when that fails. After stop() (or a failure) it may be called again: the same
    // request, the same callbacks.
    virtual void start() = 0;
    // Stops delivering; the partly filled buffer is dropped. Never fails; does nothing when stopped.
    virtual void stop() = 0;
    // True from a successful start until stop() or a failure of the stream. Any thread.
    virtual bool isRunning() const = 0;
    // The format of delivered buffers: the requested one, else the device's, known after the first
    // successful start (none before). Any thread.
    virtual std::optional<AudioFormat> format() const = 0;
    // The uid of the device the stream records from, once started (empty before). Any thread.
    virtual std::string deviceUid() const = 0;
};

} // namespace Platform::Audio
