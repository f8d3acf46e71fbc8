// WAVTestFiles.h - builds WAV files byte by byte for the reader and writer tests.
#pragma once

#include "Support/TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Tavrin::Testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

inline void put32(Bytes& b, std::uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back((v >> s) & 0xFF);
}

inline void putText(Bytes& b, const char* text)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(text[i]));
}

inline void putChunk(
    Bytes& b, const char* id, const Bytes& body, bool pad = true, std::optional<std::uint32_t> size = {})
{
    putText(b, id);
    put32(b, size.value_or(static_cast<std::uint32_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2)
        b.push_back(0);
}

struct Spec {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::uint16_t extraFmtBytes = 0; // cbSize and extension, for fmt sizes above 16
    std::uint16_t subFormat = 0; // for the extensible format
};

inline Bytes fmtBody(const Spec& s)
{
    Bytes f;
    put16(f, s.format);
    put16(f, s.channels);
    put32(f, s.rate);
    put32(f, s.rate * s.channels * (s.bits / 8));
    put16(f, static_cast<std::uint16_t>(s.channels * (s.bits / 8)));
    put16(f, s.bits);
    if (s.format == 0xFFFE) {
        put16(f, 22);
        put16(f, s.bits);
        put32(f, 0);
        put16(f, s.subFormat);
        const std::uint8_t tail[14]
            = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        f.insert(f.end(), tail, tail + 14);
    } else if (s.extraFmtBytes) {
        put16(f, static_cast<std::uint16_t>(s.extraFmtBytes - 2));
        f.resize(f.size() + s.extraFmtBytes - 2, 0);
    }
    return f;
}

// RIFF header, then the given chunks in order.
inline Bytes riff(const std::vector<Bytes>& chunks)
{
    Bytes body;
    putText(body, "WAVE");
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes file;
    putText(file, "RIFF");
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline Bytes chunk(const char* id, const Bytes& body, bool pad = true, std::optional<std::uint32_t> size = {})
{
    Bytes b;
    putChunk(b, id, body, pad, size);
    return b;
}

inline Bytes pcm16(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    return b;
}

inline Bytes wav(const Spec& spec, const Bytes& data)
{
    return riff({ chunk("fmt ", fmtBody(spec)), chunk("data", data) });
}

struct TempDir : Tavrin::Testing::TemporaryFolder {
    std::filesystem::path write(const std::string& name, const Bytes& bytes) const
    {
        auto file = path() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    Bytes read(const std::string& name) const
    {
        std::ifstream in(path() / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace Tavrin::Testing
