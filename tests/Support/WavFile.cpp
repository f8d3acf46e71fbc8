// WavFile.cpp - a minimal RIFF reader and writer for 16-bit PCM files.
#include "Support/WavFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Tavrin::Testing {

namespace {

    std::uint32_t readLE32(const unsigned char* bytes)
    {
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    }

    std::uint16_t readLE16(const unsigned char* bytes)
    {
        return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }

    void writeLE32(std::ofstream& out, std::uint32_t value)
    {
        const char bytes[]
            = { char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char((value >> 24) & 0xff) };
        out.write(bytes, 4);
    }

    void writeLE16(std::ofstream& out, std::uint16_t value)
    {
        const char bytes[] = { char(value & 0xff), char((value >> 8) & 0xff) };
        out.write(bytes, 2);
    }

} // namespace

std::vector<std::int16_t> WavFile::firstChannel() const
{
    std::vector<std::int16_t> first;
    first.reserve(frameCount());
    for (std::size_t frame = 0; frame < frameCount(); ++frame)
        first.push_back(samples[frame * std::size_t(channels)]);
    return first;
}

WavFile readWavFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("readWavFile: cannot open " + path);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("readWavFile: not a WAV file: " + path);
    WavFile wav;
    int bits = 0;
    for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
        const std::uint32_t size = readLE32(&bytes[offset + 4]);
        const unsigned char* body = &bytes[offset + 8];
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - offset - 8);
        if (std::memcmp(&bytes[offset], "fmt ", 4) == 0 && available >= 16) {
            if (readLE16(body) != 1)
                throw std::runtime_error("readWavFile: not PCM: " + path);
            wav.channels = readLE16(body + 2);
            wav.sampleRate = static_cast<int>(readLE32(body + 4));
            bits = readLE16(body + 14);
        } else if (std::memcmp(&bytes[offset], "data", 4) == 0) {
            if (bits != 16 || wav.channels == 0)
                throw std::runtime_error("readWavFile: expected 16-bit PCM: " + path);
            const std::size_t frames = available / (2u * std::size_t(wav.channels));
            wav.samples.resize(frames * std::size_t(wav.channels));
            for (std::size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = static_cast<std::int16_t>(readLE16(body + 2 * i));
            return wav;
        }
        offset += 8 + std::size_t(size) + (size & 1);
    }
    throw std::runtime_error("readWavFile: no data chunk in " + path);
}

void writeWavFile(const std::string& path, const WavFile& wav)
{
    std::ofstream out(path, std::ios::binary);
    const auto channels = static_cast<std::uint16_t>(wav.channels);
    const auto rate = static_cast<std::uint32_t>(wav.sampleRate);
    const auto dataBytes = static_cast<std::uint32_t>(wav.samples.size() * 2);
    out.write("RIFF", 4);
    writeLE32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    writeLE32(out, 16);
    writeLE16(out, 1);
    writeLE16(out, channels);
    writeLE32(out, rate);
    writeLE32(out, rate * channels * 2);
    writeLE16(out, static_cast<std::uint16_t>(channels * 2));
    writeLE16(out, 16);
    out.write("data", 4);
    writeLE32(out, dataBytes);
    for (std::int16_t sample : wav.samples)
        writeLE16(out, static_cast<std::uint16_t>(sample));
    if (!out)
        throw std::runtime_error("writeWavFile: cannot write " + path);
}

} // namespace Tavrin::Testing
