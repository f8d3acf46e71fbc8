// WAVFileWriter.cpp - RIFF/WAVE output through a temporary file and an atomic rename.
#include "TavrinMac/Rescue/WAVFileWriter.h"

#include "TavrinMac/Rescue/AudioFileWriteError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace TavrinMac::WAVFileWriter {

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::CommonFormat;
using Platform::Audio::SharedAudioPCMBuffer;

namespace {

    // Frames converted per write: bounds the staging memory whatever the buffer sizes.
    constexpr std::uint32_t framesPerBlock = 4096;

    std::int16_t int16FromFloat(float sample)
    {
        // Written so that a non-number takes the upper branch.
        if (sample < 1.0f)
            return static_cast<std::int16_t>(std::max(sample, -1.0f) * 32767.0f);
        return 32767;
    }

    float floatFromInt16(std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; }

    // One open temporary file; closes and removes it unless committed.
    class TemporaryFile {
    public:
        explicit TemporaryFile(const std::filesystem::path& destination)
            : m_destination(destination)
        {
            std::random_device random;
            for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
                const std::string name
                    = "." + destination.filename().string() + "." + std::to_string(random()) + ".tmp";
                m_path = destination.parent_path() / name;
                m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (m_fd < 0 && errno != EEXIST)
                    fail();
            }
            if (m_fd < 0)
                fail();
        }
        ~TemporaryFile()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            if (!m_committed)
                ::unlink(m_path.c_str());
        }
        TemporaryFile(const TemporaryFile&) = delete;
        TemporaryFile& operator=(const TemporaryFile&) = delete;

        void write(const void* data, std::size_t size)
        {
            const auto* bytes = static_cast<const std::byte*>(data);
            while (size > 0) {
                const ssize_t written = ::write(m_fd, bytes, size);
                if (written < 0) {
                    if (errno == EINTR)
                        continue;
                    fail();
                }
                bytes += written;
                size -= static_cast<std::size_t>(written);
            }
        }

        // Flushes, closes and moves the file to its destination.
        void commit()
        {
            if (::fsync(m_fd) != 0)
                fail();
            const int fd = m_fd;
            m_fd = -1;
            if (::close(fd) != 0)
                fail();
            if (::rename(m_path.c_str(), m_destination.c_str()) != 0)
                fail();
            m_committed = true;
        }

    private:
        [[noreturn]] void fail() const
        {
            throw AudioFileWriteError(AudioFileWriteError::Kind::cannotWrite, m_destination, errno);
        }

        std::filesystem::path m_destination;
        std::filesystem::path m_path;
        int m_fd = -1;
        bool m_committed = false;
    };

    void put16(std::vector<std::byte>& out, std::uint16_t value)
    {
        out.push_back(static_cast<std::byte>(value & 0xff));
        out.push_back(static_cast<std::byte>(value >> 8));
    }

    void put32(std::vector<std::byte>& out, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::byte>((value >> shift) & 0xff));
    }

    void putTag(std::vector<std::byte>& out, const char (&tag)[5])
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::byte>(tag[i]));
    }

    std::vector<std::byte> header(const AudioFormat& format, std::uint32_t sampleRate, std::uint64_t frames)
    {
        const bool isFloat = format.commonFormat() == CommonFormat::float32;
        const auto channels = static_cast<std::uint16_t>(format.channelCount());
        const auto bytesPerSample = static_cast<std::uint16_t>(format.bytesPerSample());
        const auto blockAlign = static_cast<std::uint16_t>(bytesPerSample * channels);
        const auto dataSize = static_cast<std::uint32_t>(frames * blockAlign);
        // Float data needs the extended fmt chunk and a fact chunk; integer PCM the plain 16-byte one.
        const std::uint32_t fmtSize = isFloat ? 18 : 16;
        const std::uint32_t factSize = isFloat ? 12 : 0;

        std::vector<std::byte> out;
        putTag(out, "RIFF");
        put32(out, 4 + (8 + fmtSize) + factSize + 8 + dataSize);
        putTag(out, "WAVE");
        putTag(out, "fmt ");
        put32(out, fmtSize);
        put16(out, isFloat ? 3 : 1);
        put16(out, channels);
        put32(out, sampleRate);
        put32(out, sampleRate * blockAlign);
        put16(out, blockAlign);
        put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
        if (isFloat) {
            put16(out, 0);
            putTag(out, "fact");
            put32(out, 4);
            put32(out, static_cast<std::uint32_t>(frames));
        }
        putTag(out, "data");
        put32(out, dataSize);
        return out;
    }

    template <class Out, class In> Out convertedSample(In sample)
    {
        if constexpr (std::is_same_v<Out, In>)
            return sample;
        else if constexpr (std::is_same_v<Out, float>)
            return floatFromInt16(sample);
        else
            return int16FromFloat(sample);
    }

    // Interleaves (and converts) the frames of one buffer, in bounded blocks.
    template <class Out, class In>
    void writeFrames(TemporaryFile& file, const AudioPCMBuffer& buffer, std::vector<Out>& block)
    {
        const std::uint32_t channels = buffer.format().channelCount();
        const std::uint32_t frames = buffer.frameLength();
        const bool interleaved = buffer.format().isInterleaved();
        std::vector<std::span<const In>> planes;
        std::span<const In> frameData;
        if constexpr (std::is_same_v<In, float>) {
            if (interleaved)
                frameData = buffer.interleavedFloat();
            else
                for (std::uint32_t channel = 0; channel < channels; ++channel)
                    planes.push_back(buffer.floatChannel(channel));
        } else {
            if (interleaved)
                frameData = buffer.interleavedInt16();
            else
                for (std::uint32_t channel = 0; channel < channels; ++channel)
                    planes.push_back(buffer.int16Channel(channel));
        }
        for (std::uint32_t start = 0; start < frames; start += framesPerBlock) {
            const std::uint32_t count = std::min(framesPerBlock, frames - start);
            block.resize(std::size_t(count) * channels);
            for (std::uint32_t frame = 0; frame < count; ++frame) {
                const std::size_t source = std::size_t(start) + frame;
                for (std::uint32_t channel = 0; channel < channels; ++channel) {
                    const In sample = interleaved ? frameData[source * channels + channel] : planes[channel][source];
                    block[std::size_t(frame) * channels + channel] = convertedSample<Out>(sample);
                }
            }
            // WAV is little-endian, as are the machines this runs on.
            file.write(block.data(), block.size() * sizeof(Out));
        }
    }

    template <class Out> void writeBuffer(TemporaryFile& file, const AudioPCMBuffer& buffer, std::vector<Out>& block)
    {
        if (buffer.hasFloatData())
            writeFrames<Out, float>(file, buffer, block);
        else
            writeFrames<Out, std::int16_t>(file, buffer, block);
    }

} // namespace

void write(const std::filesystem::path& file, std::span<const SharedAudioPCMBuffer> buffers, const AudioFormat& format)
{
    std::uint64_t frames = 0;
    for (const SharedAudioPCMBuffer& buffer : buffers) {
        if (!buffer)
            continue;
        if (buffer->format().channelCount() != format.channelCount()
            || buffer->format().sampleRate() != format.sampleRate())
            throw AudioFileWriteError(AudioFileWriteError::Kind::formatMismatch, file);
        frames += buffer->frameLength();
    }
    // The header holds sizes and the byte rate in 32 bits and the channel count in 16.
    const double roundedRate = std::round(format.sampleRate());
    const std::uint64_t dataBytes = frames * format.bytesPerFrame();
    constexpr std::uint64_t maximumData = std::numeric_limits<std::uint32_t>::max() - 64;
    const double byteRate = roundedRate * double(format.bytesPerFrame());
    if (dataBytes > maximumData || format.channelCount() > std::numeric_limits<std::uint16_t>::max() || roundedRate < 1
        || byteRate > double(std::numeric_limits<std::uint32_t>::max()))
        throw AudioFileWriteError(AudioFileWriteError::Kind::tooLong, file);

    TemporaryFile output(file);
    const std::vector<std::byte> head = header(format, static_cast<std::uint32_t>(roundedRate), frames);
    output.write(head.data(), head.size());
    std::vector<float> floatBlock;
    std::vector<std::int16_t> int16Block;
    for (const SharedAudioPCMBuffer& buffer : buffers) {
        if (!buffer)
            continue;
        if (format.commonFormat() == CommonFormat::float32)
            writeBuffer(output, *buffer, floatBlock);
        else
            writeBuffer(output, *buffer, int16Block);
    }
    output.commit();
}

} // namespace TavrinMac::WAVFileWriter
