// AudioProcessing.h - the audio input stage as the engine's recorders see it: a microphone capture that
// keeps every 16 kHz mono sample and one energy level per buffer since it began.
//
// AudioProcessor is the implementation; tests put their own in its place. Every member may be called from
// any thread; the buffer callback runs on a thread of the stage's own (AudioProcessor: its recording thread,
// not the audio server's).
#pragma once

#include "Platform/Async/Task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

// An input device: the audio server's stable name of the source.
using AudioDeviceID = std::string;

class AudioProcessing {
public:
    // Each recorded buffer's 16 kHz mono samples, once stored, on the stage's own thread.
    using BufferCallback = std::function<void(const std::vector<float>&)>;

    virtual ~AudioProcessing() = default;

    // Whether the microphone may be recorded. Linux has no per-application grant: the default answers
    // true; a stage that knows better answers otherwise.
    virtual Platform::Async::Task<bool> requestRecordPermission();

    // Everything recorded since the capture began, oldest first (a copy).
    virtual std::vector<float> audioSamples() const = 0;
    virtual std::size_t audioSampleCount() const = 0;
    // Drops the oldest samples so that `keepingLatest` remain (nothing when fewer are there).
    virtual void discardSamples(std::int64_t keepingLatest) = 0;
    // The relative level (0...1) of every recorded buffer, oldest first.
    virtual std::vector<float> relativeEnergyLevels() const = 0;
    virtual std::int64_t relativeEnergyWindow() const = 0;
    virtual void setRelativeEnergyWindow(std::int64_t window) = 0;

    // Empties the samples and levels and records from `deviceID` (none: the default input), handing
    // each buffer to `onBuffer` when given. Throws when the capture cannot start.
    virtual void beginCapture(std::optional<AudioDeviceID> deviceID, BufferCallback onBuffer) = 0;
    virtual void pauseCapture() = 0;
    virtual void stopCapture() = 0;
    // Runs the capture again: the same device restarts the current one (nothing when stopped), another
    // device starts anew. A given callback replaces the current one. Throws when starting fails.
    virtual void resumeCapture(std::optional<AudioDeviceID> deviceID, BufferCallback onBuffer) = 0;
};

} // namespace Ventriq
