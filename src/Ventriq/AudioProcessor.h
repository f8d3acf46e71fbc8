// AudioProcessor.h - the engine's audio input: files to 16 kHz mono float samples, mixing channels and
// converting sample rates, and fitting samples to the model's window.
//
// The file operations are static, share no state and block on the disk: run them off the main thread.
// A file is read in blocks (1,323,000 frames unless told otherwise); each block is mixed to mono and
// fed to one resampler kept for the whole file, whose end of input is declared once, with the last
// block, so the converted audio has neither seams between blocks nor repeated input.
#pragma once

#include "Platform/Audio/AudioPCMBuffer.h"
#include "Ventriq/AudioFile.h"
#include "Ventriq/AudioInputConfig.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Platform::Async {
class WorkerPool;
}

namespace Ventriq {

class AudioProcessor {
public:
    using Buffer = Platform::Audio::AudioPCMBuffer;
    using SharedBuffer = std::shared_ptr<Buffer>;
    using FrameCount = Buffer::FrameCount;
    // The samples of one file, or why it could not be loaded.
    using LoadResult = std::variant<std::vector<float>, std::exception_ptr>;

    // The frames of [startTime, endTime) of the file at `path`, 16 kHz mono (a 16 kHz mono file is read
    // as it is). Throws WhisperError loadAudioFailed ("Resource path does not exist <path>", "Unable to
    // create audio buffer", "Failed to read audio file: ...", "Failed to process audio buffer") and
    // AudioFileError when the file cannot be opened.
    static SharedBuffer readAudioBuffer(const std::string& path, const ChannelMode& channelMode,
        std::optional<double> startTime = std::nullopt, std::optional<double> endTime = std::nullopt,
        std::optional<FrameCount> maxReadFrameSize = std::nullopt);
    static SharedBuffer loadAudio(AudioFile& file, const ChannelMode& channelMode,
        std::optional<double> startTime = std::nullopt, std::optional<double> endTime = std::nullopt,
        std::optional<FrameCount> maxReadFrameSize = std::nullopt);
    // The whole range as floats, read in pieces of at most 600 s. Throws as readAudioBuffer().
    static std::vector<float> loadAudioFile(const std::string& path, const ChannelMode& channelMode,
        std::optional<double> startTime = 0.0, std::optional<double> endTime = std::nullopt);
    // One result per path, in path order, loaded on `pool` at the same time; never throws. Call it from
    // a thread that is not one of the pool's.
    static std::vector<LoadResult> loadAudioFiles(
        const std::vector<std::string>& paths, const ChannelMode& channelMode, Platform::Async::WorkerPool& pool);

    // Reads `frameCount` frames (default: to the end) from the file's read position in blocks of
    // `maxReadFrameSize`, mixing and converting each; never more than frameCount / input rate x
    // sampleRate frames. Nothing (after an error log) when a block cannot be read, mixed or converted.
    static SharedBuffer readAndConvert(AudioFile& file, double sampleRate, std::uint32_t channelCount,
        const ChannelMode& channelMode, std::optional<FrameCount> frameCount, FrameCount maxReadFrameSize);
    // A mono buffer at the buffer's rate: one channel, or the chosen channels summed and scaled so that
    // the sum's peak equals the loudest chosen channel's. A buffer of fewer than two channels comes back
    // as it is. Nothing (after an error log) when a buffer cannot be made.
    static SharedBuffer mixToMono(const SharedBuffer& buffer, const ChannelMode& channelMode);
    // The whole buffer converted to `sampleRate` (end of input declared), with a capacity of the rate
    // ratio times its length, rounded. Nothing (after an error log) on failure.
    static SharedBuffer convertBuffer(const Buffer& buffer, double sampleRate, std::uint32_t channelCount);
    // Channel 0 as floats; the source channel is cleared piece by piece as it is copied.
    static std::vector<float> floatSamples(Buffer& buffer, std::size_t chunkSize);
};

} // namespace Ventriq
