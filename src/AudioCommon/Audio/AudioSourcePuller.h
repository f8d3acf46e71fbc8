// AudioSourcePuller.h - what plays a pulled audio source: an output that calls a render function on its own
// (audio) thread whenever it needs the next frames. The playback backend of Platform/Audio adapts to it;
// tests pull by hand.
#pragma once

#include <functional>

namespace AudioCommon {

class AudioSourcePuller {
public:
    // Fills `frameCount` mono float samples; called on the puller's audio thread, must not block for long.
    using Render = std::function<void(float* samples, int frameCount)>;

    virtual ~AudioSourcePuller() = default;

    // Starts pulling from `render` (kept until disconnect()) at `sampleRate` Hz, mono.
    virtual void connect(Render render, int sampleRate) = 0;
    // Stops pulling and drops the render function; no call of it is running when this returns.
    virtual void disconnect() = 0;
};

} // namespace AudioCommon
