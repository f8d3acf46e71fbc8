// WavFile.h - reads the 16-bit PCM WAV fixtures that the audio, speech and capture tests feed in, and writes
// such files for tests that make their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tavrin::Testing {

// A 16-bit PCM WAV file: every channel, interleaved.
struct WavFile {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t frameCount() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    // The samples of the first channel.
    std::vector<std::int16_t> firstChannel() const;
};

// Reads `path`; throws std::runtime_error naming the file when it is missing, not a WAV file, not
// 16-bit PCM, or has no data chunk. A data chunk cut short by the end of the file is read as far as it goes.
WavFile readWavFile(const std::string& path);

// Writes `wav` as a 16-bit PCM WAV file (a 44-byte header, then the samples); throws std::runtime_error
// naming the file when it cannot be written.
void writeWavFile(const std::string& path, const WavFile& wav);

// The shared fixture folder's file, e.g. fixturePath("speech/dictation-16k.wav").
inline std::string fixturePath(const std::string& relative)
{
    return std::string(TAVRIN_TEST_DATA_DIR) + "/fixtures/" + relative;
}

} // namespace Tavrin::Testing
