/*
 * Turns a WAVE file held in memory into the floats of its first channel. decode() walks the chunk
 * list; readFormat() validates a "fmt " chunk and reduces the extensible form to plain PCM or
 * float, and the first "data" chunk is then converted frame by frame through sampleAt(). The
 * format has to come before the data, because both the frame size and the sample conversion depend
 * on it. No state survives a call.
 */
#include "AudioCommon/Audio/WAVDecoder.h"

#include "AudioCommon/Audio/AudioLoadError.h"

#include <cstring>
#include <optional>
#include <string>

namespace AudioCommon {

namespace {

    constexpr std::uint16_t formatPCM = 1;
    constexpr std::uint16_t formatFloat = 3;
    constexpr std::uint16_t formatExtensible = 0xFFFE;
    // The fixed tail of the extensible sub-format GUIDs for PCM and float.
    constexpr std::uint8_t guidTail[14]
        = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

    std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
    std::uint32_t u32(const std::uint8_t* p)
    {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    // Offsets count from the start of the file bytes. The file stores sizes in 32 bits, so body +
    // size cannot wrap in these 64-bit fields.
    struct Chunk {
        std::uint64_t body = 0;
        std::uint64_t size = 0;
    };

    struct Format {
        std::uint16_t encoding = 0;
        std::uint16_t channels = 0;
        std::uint32_t sampleRate = 0;
        std::uint16_t bits = 0;
    };

    // Relies on decode() having checked that the chunk lies inside the bytes; only the chunk's own
    // length is tested here. The encoding returned is formatPCM or formatFloat, never
    // formatExtensible.
    Format readFormat(std::span<const std::uint8_t> bytes, const Chunk& chunk)
    {
        if (chunk.size < 16)
            throw AudioLoadError::invalidWAVFile();
        const std::uint8_t* p = bytes.data() + chunk.body;
        Format format { u16(p), u16(p + 2), u32(p + 4), u16(p + 14) };
        if (format.encoding == formatExtensible) {
            if (chunk.size < 40)
                throw AudioLoadError::invalidWAVFile();
            // The sub-format GUID fills bytes 24 to 39 of the chunk, hence the minimum size of 40.
            // Its first two bytes hold the actual encoding.
            const std::uint8_t* guid = p + 24;
            if (std::memcmp(guid + 2, guidTail, sizeof guidTail) != 0)
                throw AudioLoadError::unsupportedFormat("Unknown extensible sub-format");
            format.encoding = u16(guid);
        }
        if (format.channels == 0 || format.sampleRate == 0)
            throw AudioLoadError::invalidWAVFile();
        // Passing this test also means bits / 8 is at least 1, so with a non-zero channel count
        // the frame size decode() divides by is never zero.
        bool pcm = format.encoding == formatPCM
            && (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
        bool real = format.encoding == formatFloat && (format.bits == 32 || format.bits == 64);
        if (!pcm && !real)
            throw AudioLoadError::unsupportedFormat(
                "Encoding " + std::to_string(format.encoding) + " with " + std::to_string(format.bits) + " bits");
        return format;
    }

    float sampleAt(const std::uint8_t* p, const Format& format)
    {
        // Float samples keep their stored value, so they may lie outside -1 to 1.
        if (format.encoding == formatFloat) {
            if (format.bits == 32) {
                float value;
                std::uint32_t raw = u32(p);
                std::memcpy(&value, &raw, sizeof value);
                return value;
            }
            std::uint64_t raw = static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
            double value;
            std::memcpy(&value, &raw, sizeof value);
            return static_cast<float>(value);
        }
        switch (format.bits) {
        case 8:
            // 8-bit samples are unsigned around 128: 0 becomes -1, 128 becomes 0 and 255 becomes
            // 0.9921875.
            return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
        case 24: {
            // The three bytes go into the top of the word so that the shift back down extends the
            // sign: FF FF FF becomes 0xFFFFFF00, which is -256, then -1.
            std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8
                                     | static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[2]) << 24)
                >> 8;
            return static_cast<float>(value) / 8388608.0f;
        }
        default:
            // A double holds every 32-bit integer exactly, so rounding happens only in the final
            // cast.
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(p))) / 2147483648.0);
        }
    }

} // namespace

WAVDecoder::Result WAVDecoder::decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw AudioLoadError::invalidWAVFile();

    std::optional<Format> format;
    std::uint64_t position = 12;
    const std::uint64_t end = bytes.size();
    while (position + 8 <= end) {
        const std::uint8_t* header = bytes.data() + position;
        Chunk chunk { position + 8, u32(header + 4) };
        // Checked for each chunk, skipped ones included, so a truncated file is refused rather
        // than decoded in part.
        if (chunk.body + chunk.size > end)
            throw AudioLoadError::invalidWAVFile();
        if (std::memcmp(header, "fmt ", 4) == 0) {
            format = readFormat(bytes, chunk);
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!format)
                throw AudioLoadError::invalidWAVFile();
            std::uint64_t frameBytes = static_cast<std::uint64_t>(format->channels) * (format->bits / 8);
            // The division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2
            // frames.
            std::uint64_t frames = chunk.size / frameBytes;
            Result result;
            result.sampleRate = format->sampleRate;
            result.channels = format->channels;
            result.firstChannel.resize(frames);
            const std::uint8_t* data = bytes.data() + chunk.body;
            for (std::uint64_t i = 0; i < frames; ++i)
                result.firstChannel[i] = sampleAt(data + i * frameBytes, *format);
            return result;
        }
        // An odd-sized chunk is followed by a pad byte: a body at 20 with size 5 puts the next
        // header at 26.
        position = chunk.body + chunk.size + (chunk.size & 1);
    }
    throw AudioLoadError::invalidWAVFile();
}

} // namespace AudioCommon
