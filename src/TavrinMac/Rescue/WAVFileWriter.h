// WAVFileWriter.h - writes PCM buffers of any channel count as one WAV file (16-bit integer or
// 32-bit float samples, interleaved as WAV requires).
//
// Blocking disk work: call it off the main thread. The file appears at its path only when complete:
// the samples go to a hidden temporary file in the same folder, which is flushed and then renamed over
// the path, so a failure never leaves a truncated or half-replaced file behind.
#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <filesystem>
#include <span>

namespace TavrinMac::WAVFileWriter {

// Writes `buffers`, in order, to `file` with the sample type, rate and channel count of `format`.
// Buffers holding the other sample type are converted (float to 16-bit as max(s, -1) x 32767 truncated,
// 32767 from 1.0 up and for a non-number). Throws AudioFileWriteError: cannotWrite when the file
// cannot be created, written or moved into place (the errno value kept), formatMismatch when a buffer's
// channel count or sample rate differs from `format`, tooLong beyond the 4 GiB limit of WAV.
void write(const std::filesystem::path& file, std::span<const Platform::Audio::SharedAudioPCMBuffer> buffers,
    const Platform::Audio::AudioFormat& format);

} // namespace TavrinMac::WAVFileWriter
