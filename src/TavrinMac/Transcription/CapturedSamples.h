// CapturedSamples.h - the samples of a captured buffer that voice detection and batch engines take.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::Audio {
class AudioPCMBuffer;
}

namespace TavrinMac {

// The 16,000 Hz rate of voice detection and of every batch engine call.
inline constexpr std::int64_t detectionSampleRate = 16000;

// The first channel of `buffer` (no down-mix): frameLength() floats. Empty when the buffer holds no
// float samples (16-bit data) or no frames. Any thread; allocates the result.
std::vector<float> firstChannelSamples(const Platform::Audio::AudioPCMBuffer& buffer);

// A capture format's rate as whole Hz, truncated toward zero. A rate that is not finite, below 1 Hz
// or beyond the integer range gives 0, which the resampler turns into no samples at all.
std::int64_t wholeSampleRate(double sampleRate);

// The first channel of `buffer` at 16,000 Hz: unchanged at that rate, otherwise converted with
// resampleLinear. Any thread.
std::vector<float> detectionSamples(const Platform::Audio::AudioPCMBuffer& buffer, std::int64_t inputRate);

} // namespace TavrinMac
