// AudioFileLoader.h - reads audio files into mono float samples and converts sample rates.
// Stateless; any thread. The readers load the whole file at once and block on the disk.
#pragma once

#include <filesystem>
#include <span>
#include <utility>
#include <vector>

namespace AudioCommon::AudioFileLoader {

// The first channel of an audio file, converted to `targetSampleRate` when the file's rate differs. WAV
// (integer PCM 8/16/24/32-bit, float 32/64-bit, extensible) goes through our own reader; every other
// format libsndfile reads (FLAC, Ogg Vorbis, Opus, MP3, AIFF, ...) through libsndfile. Throws
// std::filesystem::filesystem_error when the file cannot be read from disk, AudioLoadError when its
// content is no audio we read (the text names the file) or its rate is 0 Hz or too far from the
// wanted rate to convert; the rate is checked before any sample is converted.
std::vector<float> load(const std::filesystem::path& url, int targetSampleRate);

// The small 16-bit PCM WAV reader: the format fields at their canonical offsets, then the chunk list
// scanned for "data". Returns the first channel scaled by 1/32768 and the file's sample rate. Throws
// std::filesystem::filesystem_error when unreadable, AudioLoadError otherwise ("Not PCM format",
// "Not 16-bit", invalidWAVFile for anything malformed, a rate of 0 Hz or a format chunk at 12 shorter
// than 16 bytes included).
std::pair<std::vector<float>, int> loadWAV(const std::filesystem::path& url);

// Mono samples from one rate to another (band-limited, libsamplerate). Never fails: equal rates, no
// samples, a ratio the converter refuses (beyond 256 either way; checked before allocating) or any
// conversion problem give the input back unchanged. The result has at most
// floor(count × to / from) samples.
std::vector<float> resample(std::span<const float> samples, int from, int to);

} // namespace AudioCommon::AudioFileLoader
