// WAVWriter.h - writes mono float samples as a 16-bit PCM WAV file. Stateless; any thread (blocks on disk).
#pragma once

#include <filesystem>
#include <span>

namespace AudioCommon::WAVWriter {

// Creates or replaces the file: a 44-byte header and one little-endian 16-bit value per sample (values
// are clamped to -1...1 and scaled by 32767; not-a-number becomes 32767). Throws std::invalid_argument
// for more samples than the 32-bit size fields can describe or a negative rate, and
// std::filesystem::filesystem_error when the file cannot be written.
void write(std::span<const float> samples, int sampleRate, const std::filesystem::path& url);

} // namespace AudioCommon::WAVWriter
