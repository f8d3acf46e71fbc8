// WavTestFile.cpp - a minimal RIFF reader for the 16-bit fixtures.
#include "WavTestFile.h"

#include "Platform/Foundation/Invariant.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform::Audio::Testing {

namespace {
std::uint32_t readLE32(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint16_t readLE16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
} // namespace

std::string fixturePath(const std::string& relative) { return std::string(TAVRIN_SHARED_DIR) + "/fixtures/" + relative; }

std::unique_ptr<AudioPCMBuffer> readWavFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        TAVRIN_FATAL("readWavFile: cannot open " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        TAVRIN_FATAL("readWavFile: not a WAV file: " + path);
    std::uint16_t channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t size = readLE32(&bytes[offset + 4]);
        const unsigned char* body = &bytes[offset + 8];
        if (std::memcmp(&bytes[offset], "fmt ", 4) == 0) {
            channels = readLE16(body + 2);
            rate = readLE32(body + 4);
            bits = readLE16(body + 14);
        } else if (std::memcmp(&bytes[offset], "data", 4) == 0) {
            if (bits != 16 || channels == 0)
                TAVRIN_FATAL("readWavFile: expected 16-bit PCM: " + path);
            const std::size_t available = std::min<std::size_t>(size, bytes.size() - offset - 8);
            const auto frames = static_cast<AudioPCMBuffer::FrameCount>(available / (2u * channels));
            auto buffer = AudioPCMBuffer::create(AudioFormat::standard(rate, channels), frames);
            buffer->setFrameLength(frames);
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                auto samples = buffer->floatChannel(channel);
                for (std::size_t frame = 0; frame < frames; ++frame) {
                    const auto value = static_cast<std::int16_t>(readLE16(body + 2 * (frame * channels + channel)));
                    samples[frame] = static_cast<float>(value) / 32768.0f;
                }
            }
            return buffer;
        }
        offset += 8 + size + (size & 1);
    }
    TAVRIN_FATAL("readWavFile: no data chunk in " + path);
}

std::vector<std::unique_ptr<AudioPCMBuffer>> sliceBuffer(const AudioPCMBuffer& source,
                                                         AudioPCMBuffer::FrameCount frames)
{
    std::vector<std::unique_ptr<AudioPCMBuffer>> slices;
    const AudioFormat& format = source.format();
    for (AudioPCMBuffer::FrameCount start = 0; start < source.frameLength(); start += frames) {
        const auto length = std::min(frames, source.frameLength() - start);
        auto slice = AudioPCMBuffer::create(format, length);
        slice->setFrameLength(length);
        for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel) {
            auto from = source.floatChannel(channel).subspan(start, length);
            std::copy(from.begin(), from.end(), slice->floatChannel(channel).begin());
        }
        slices.push_back(std::move(slice));
    }
    return slices;
}

} // namespace Platform::Audio::Testing
