// AudioFile.cpp - reading audio files through libsndfile, deinterleaved into planar float buffers.
#include "Ventriq/Audio/AudioFile.h"

#include <sndfile.h>

#include <cmath>
#include <limits>
#include <utility>

namespace Ventriq {

namespace {

    // Wraps a libsndfile handle, kept as a void pointer so that the header needs no libsndfile
    // include. openAudioFile() checks the layout and hands the handle to an AudioFile, which owns
    // it from then on and closes it once. Each read goes through an interleaved scratch buffer and
    // is then spread over the channels of the caller's buffer, while m_position follows
    // libsndfile's own position.
    SNDFILE* sndHandle(void* handle) { return static_cast<SNDFILE*>(handle); }

} // namespace

AudioFile::AudioFile(void* handle, std::filesystem::path path, Platform::Audio::AudioFormat format, std::int64_t length)
    : m_handle(handle)
    , m_path(std::move(path))
    , m_format(format)
    , m_length(length)
{
}

AudioFile::~AudioFile()
{
    // The handle is null after a move, which leaves nothing to close.
    if (m_handle)
        sf_close(sndHandle(m_handle));
}

AudioFile::AudioFile(AudioFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_path(std::move(other.m_path))
    , m_format(other.m_format)
    , m_length(other.m_length)
    , m_position(other.m_position)
    , m_interleaved(std::move(other.m_interleaved))
{
}

AudioFile& AudioFile::operator=(AudioFile&& other) noexcept
{
    if (this != &other) {
        // The file held so far is closed before its handle is overwritten, or it would leak. The
        // self-assignment check above keeps this from closing the very handle about to be taken
        // over.
        if (m_handle)
            sf_close(sndHandle(m_handle));
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_format = other.m_format;
        m_length = other.m_length;
        m_position = other.m_position;
        m_interleaved = std::move(other.m_interleaved);
    }
    return *this;
}

void AudioFile::setFramePosition(std::int64_t frame)
{
    // A frame equal to the length is allowed: it is the end of the file, where the next read
    // delivers 0 frames.
    if (frame < 0 || frame > m_length)
        throw AudioFileError("Cannot seek to frame " + std::to_string(frame) + " of " + m_path.string());
    if (sf_seek(sndHandle(m_handle), frame, SEEK_SET) < 0)
        throw AudioFileError("Cannot seek in " + m_path.string() + ": " + sf_strerror(sndHandle(m_handle)));
    // Set only after the seek succeeded, so a failed one leaves the reported position as it was.
    m_position = frame;
}

void AudioFile::read(Platform::Audio::AudioPCMBuffer& buffer, Platform::Audio::AudioPCMBuffer::FrameCount frames)
{
    if (buffer.format() != m_format || frames > buffer.frameCapacity())
        throw AudioFileError("The buffer does not fit a read of " + m_path.string());
    const auto channels = m_format.channelCount();
    // The scratch buffer is a member so that repeated reads can reuse its memory.
    m_interleaved.resize(static_cast<std::size_t>(frames) * channels);
    const sf_count_t read = frames == 0 ? 0 : sf_readf_float(sndHandle(m_handle), m_interleaved.data(), frames);
    // A short count alone is no failure, since it also marks the end of the file; only the
    // library's error state tells the two apart.
    if (read < 0 || (read < static_cast<sf_count_t>(frames) && sf_error(sndHandle(m_handle)) != SF_ERR_NO_ERROR))
        throw AudioFileError("Cannot read " + m_path.string() + ": " + sf_strerror(sndHandle(m_handle)));
    const auto count = static_cast<Platform::Audio::AudioPCMBuffer::FrameCount>(read);
    buffer.setFrameLength(count);
    // Interleaved samples lie frame by frame: in stereo, frame 3 of channel 1 is at index 3 * 2 +
    // 1 = 7.
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        auto destination = buffer.floatChannel(channel);
        for (std::size_t frame = 0; frame < count; ++frame)
            destination[frame] = m_interleaved[frame * channels + channel];
    }
    // Advances by the frames delivered, not by those asked for.
    m_position += read;
}

AudioFile openAudioFile(const std::filesystem::path& path)
{
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info {};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, the null argument fetches the library's error for the failed open.
    if (!handle)
        throw AudioFileError("Cannot open audio file " + path.string() + ": " + sf_strerror(nullptr));
    // Huge channel counts or rates are not audio this engine can use; refuse them before any buffer is sized.
    const auto format = info.channels > 0 && info.channels <= 64 && info.frames >= 0
            && info.frames <= std::numeric_limits<std::uint32_t>::max()
        ? Platform::Audio::AudioFormat::make(Platform::Audio::CommonFormat::float32,
            static_cast<double>(info.samplerate), static_cast<std::uint32_t>(info.channels),
            Platform::Audio::ChannelLayout::planar)
        : std::nullopt;
    if (!format || info.samplerate <= 0) {
        // No AudioFile owns the handle yet, so it has to be closed by hand before the throw.
        sf_close(handle);
        throw AudioFileError("Unsupported audio layout in " + path.string());
    }
    // Floats read from integer files are scaled to [-1, 1).
    sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return AudioFile(handle, path, *format, static_cast<std::int64_t>(info.frames));
}

} // namespace Ventriq
