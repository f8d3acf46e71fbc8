// WavSamples.h - reads the 16-bit PCM samples of a small WAV fixture (first channel only).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// Walks the chunks after the 12-byte RIFF header and collects samples from "data". The "fmt "
// chunk must come first, since it sets the channel count; a data chunk before it is skipped.
// Without usable data the result is empty, and sampleRate is then written only if a format chunk
// was read.
inline std::vector<std::int16_t> readWavSamples(const std::string& path, int* sampleRate = nullptr)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    // Copies the bytes, because a chunk field need not be aligned for a direct read.
    auto u32 = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t value;
        std::memcpy(&value, bytes.data() + at, 2);
        return value;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a WAV file: " + path);
    int channels = 0;
    std::vector<std::int16_t> samples;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        // A chunk that claims more bytes than the file has ends the walk; samples already read are
        // kept.
        if (body + size > bytes.size())
            break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
            if (u16(body) != 1 || u16(body + 14) != 16)
                throw std::runtime_error("not 16-bit PCM: " + path);
            channels = u16(body + 2);
            if (sampleRate)
                *sampleRate = int(u32(body + 4));
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && channels > 0) {
            // Steps over whole frames: with two channels it advances 4 bytes and reads the first
            // 2. An incomplete last frame is dropped.
            for (std::size_t frame = body; frame + 2u * channels <= body + size; frame += 2u * channels)
                samples.push_back(std::int16_t(u16(frame)));
        }
        // Chunks are padded to an even length: one at 12 with size 5 has its body at 20, and the
        // next starts at 26, not 25.
        at = body + size + (size & 1u);
    }
    return samples;
}

} // namespace TestSupport
