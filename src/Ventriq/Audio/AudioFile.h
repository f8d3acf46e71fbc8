// AudioFile.h - an audio file opened for reading as 32-bit float planar frames (libsndfile).
//
// Any format libsndfile reads (WAV, FLAC, Ogg, ...). The read position moves with each read, so one
// file serves one caller at a time. Moves, does not copy; closes the file when destroyed.
#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ventriq {

// The file could not be opened or read; the message names the file and libsndfile's reason.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioFile {
public:
    ~AudioFile();
    AudioFile(AudioFile&& other) noexcept;
    AudioFile& operator=(AudioFile&& other) noexcept;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // The file's format as stored: its sample rate and channel count, 32-bit float planar.
    const Platform::Audio::AudioFormat& fileFormat() const { return m_format; }
    // What reads deliver: the same as fileFormat() (reads always give float planar frames).
    const Platform::Audio::AudioFormat& processingFormat() const { return m_format; }
    std::int64_t length() const { return m_length; }
    std::int64_t framePosition() const { return m_position; }
    // Throws AudioFileError when the position lies outside the file.
    void setFramePosition(std::int64_t frame);

    // Reads up to `frames` frames from the read position into `buffer` (processing format, enough
    // capacity), setting its frame length to the frames read (fewer at the end of the file). Throws
    // AudioFileError on a read error or a buffer of another format or too small a capacity.
    void read(Platform::Audio::AudioPCMBuffer& buffer, Platform::Audio::AudioPCMBuffer::FrameCount frames);

private:
    friend AudioFile openAudioFile(const std::filesystem::path& path);
    AudioFile(void* handle, std::filesystem::path path, Platform::Audio::AudioFormat format, std::int64_t length);

    void* m_handle = nullptr;
    std::filesystem::path m_path;
    Platform::Audio::AudioFormat m_format;
    std::int64_t m_length = 0;
    std::int64_t m_position = 0;
    std::vector<float> m_interleaved;
};

// Opens `path` for reading as float32 non-interleaved frames. Throws AudioFileError when the file
// cannot be opened or holds no usable audio (no channels, no valid sample rate).
AudioFile openAudioFile(const std::filesystem::path& path);

} // namespace Ventriq
