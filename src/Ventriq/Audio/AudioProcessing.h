// AudioProcessing.h - the audio input stage as the engine sees it: file loading to 16 kHz mono (static),
// the fit of samples to the model's window, and a microphone capture that keeps every 16 kHz mono
// sample and one energy level per buffer since it began.
//
// AudioProcessor is the implementation; hosts and tests put their own in its place. Every member may be
// called from any thread; the buffer callback runs on a thread of the stage's own (AudioProcessor: its
// recording thread, not the audio server's). The static loaders block on the disk.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Ventriq/Audio/AudioInputConfig.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace Platform::Async {
class WorkerPool;
}

namespace Platform::ModelRuntime {
class MLMultiArray;
}

namespace Ventriq {

// An input device: the audio server's stable name of the source.
using AudioDeviceID = std::string;

class AudioProcessing {
public:
    // Each recorded buffer's 16 kHz mono samples, once stored, on the stage's own thread.
    using BufferCallback = std::function<void(const std::vector<float>&)>;

    using SharedBuffer = std::shared_ptr<Platform::Audio::AudioPCMBuffer>;
    using FrameCount = Platform::Audio::AudioPCMBuffer::FrameCount;
    // The samples of one file, or why it could not be loaded.
    using LoadResult = std::variant<std::vector<float>, std::exception_ptr>;
    // What a window fit gives the mel stage: a one-dimensional float32 array.
    using OutputType = std::shared_ptr<Platform::ModelRuntime::MLMultiArray>;

    virtual ~AudioProcessing() = default;

    // The frames of [startTime, endTime) of the file at `path`, 16 kHz mono (a 16 kHz mono file is read
    // as it is). Throws WhisperError loadAudioFailed ("Resource path does not exist <path>", "Unable to
    // create audio buffer", "Failed to read audio file: ...", "Failed to process audio buffer") and
    // AudioFileError when the file cannot be opened.
    static SharedBuffer readAudioBuffer(const std::string& path, const ChannelMode& channelMode,
        std::optional<double> startTime = std::nullopt, std::optional<double> endTime = std::nullopt,
        std::optional<FrameCount> maxReadFrameSize = std::nullopt);
    // Every file whole, one result per path in path order, loaded on `pool` at the same time; never
    // throws. Call it from a thread that is not one of the pool's.
    static std::vector<LoadResult> loadAudioFiles(
        const std::vector<std::string>& paths, const ChannelMode& channelMode, Platform::Async::WorkerPool& pool);
    // A float32 array of `length` samples from `startAt`, zero-filled past the end; null (with an
    // error log "startIndex is outside the buffer size") when `startAt` is negative or not below the
    // sample count.
    static OutputType fitToWindow(std::span<const float> samples, std::int64_t startAt, std::int64_t length);

    // How this stage fits a window for the mel stage: the transcriptions of the facade pad every window
    // through it. By default fitToWindow().
    virtual OutputType fitToWindowOutput(std::span<const float> samples, std::int64_t startAt, std::int64_t length);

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
