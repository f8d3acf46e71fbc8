// StreamingVADProvider.h - a voice-activity model fed one fixed-size chunk at a time.
//
// It keeps stream state (recurrent state, audio context) from one chunk to the next until resetState().
#pragma once

#include <span>

namespace AudioCommon {

class StreamingVADProvider {
public:
    virtual ~StreamingVADProvider() = default;

    virtual int inputSampleRate() const = 0;
    // The exact number of samples processChunk() takes.
    virtual int chunkSize() const = 0;
    // One chunk of chunkSize() mono samples in; speech probability from 0 to 1 out.
    virtual float processChunk(std::span<const float> chunk) = 0;
    // Forgets all stream state.
    virtual void resetState() = 0;
};

} // namespace AudioCommon
