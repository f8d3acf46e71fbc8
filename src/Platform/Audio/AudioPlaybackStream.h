// AudioPlaybackStream.h - one output stream of a playback backend: made idle, started, stopped,
// started again, destroyed. While it runs, the backend pulls samples through the request's render
// function on its own audio thread.
//
// start(), stop() and the destructor talk to the audio system and may block for a bounded time:
// call them off the main thread and never from the stream's own callbacks. One caller at a time
// per stream. Once stop() returns, the render function is not running and is not called again.
#pragma once

#include "Platform/Audio/AudioFormat.h"

#include <string>

namespace Platform::Audio {

class AudioPlaybackStream {
public:
    // Stops the stream when it runs.
    virtual ~AudioPlaybackStream() = default;

    // Connects to the output and starts pulling; returns once the stream runs. Throws
    // AudioBackendError when that fails, including a format the output cannot play (StreamFailed).
    // After stop() (or a failure) it may be called again with the same request.
    virtual void start() = 0;
    // Stops pulling. Never fails; does nothing when stopped.
    virtual void stop() = 0;
    // True from a successful start until stop() or a failure of the stream. Any thread.
    virtual bool isRunning() const = 0;
    // The requested format (the render function always fills this one). Any thread.
    virtual AudioFormat format() const = 0;
    // The uid of the output the stream plays on, once started (empty before). Any thread.
    virtual std::string deviceUid() const = 0;
};

} // namespace Platform::Audio
