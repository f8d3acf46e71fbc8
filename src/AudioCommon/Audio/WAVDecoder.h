// WAVDecoder.h - reads RIFF/WAVE audio of the common encodings; the file reader behind
// AudioFileLoader::load(). Pure; any thread.
//
// Accepts integer PCM of 8, 16, 24 and 32 bits, IEEE float of 32 and 64 bits, and the extensible format
// carrying either. Chunks are found by walking the chunk list (odd sizes padded as RIFF requires); every
// read is checked against the end of the data first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace AudioCommon {

class WAVDecoder {
public:
    struct Result {
        std::vector<float> firstChannel; // nominally -1 to 1
        std::uint32_t sampleRate = 0;
        std::uint16_t channels = 0;
    };

    // Throws AudioLoadError: invalidWAVFile for a broken structure, unsupportedFormat for an encoding
    // outside the list above.
    static Result decode(std::span<const std::uint8_t> bytes);
};

} // namespace AudioCommon
