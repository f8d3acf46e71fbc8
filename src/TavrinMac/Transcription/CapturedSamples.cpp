// CapturedSamples.cpp - first-channel extraction and conversion to the detection rate.
#include "TavrinMac/Transcription/CapturedSamples.h"

#include "Platform/Audio/AudioPCMBuffer.h"
#include "TavrinMac/Engines/LinearResampler.h"

#include <cmath>
#include <limits>

namespace TavrinMac {

std::vector<float> firstChannelSamples(const Platform::Audio::AudioPCMBuffer& buffer)
{
    if (!buffer.hasFloatData() || buffer.frameLength() == 0)
        return {};
    if (!buffer.format().isInterleaved()) {
        const std::span<const float> channel = buffer.floatChannel(0);
        return std::vector<float>(channel.begin(), channel.end());
    }
    // Interleaved frames: channel 0 is every channelCount()-th sample.
    const std::span<const float> frames = buffer.interleavedFloat();
    const std::size_t stride = buffer.format().channelCount();
    std::vector<float> samples(buffer.frameLength());
    for (std::size_t frame = 0; frame < samples.size(); ++frame)
        samples[frame] = frames[frame * stride];
    return samples;
}

std::int64_t wholeSampleRate(double sampleRate)
{
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate >= limit)
        return 0;
    return static_cast<std::int64_t>(sampleRate);
}

std::vector<float> detectionSamples(const Platform::Audio::AudioPCMBuffer& buffer, std::int64_t inputRate)
{
    std::vector<float> samples = firstChannelSamples(buffer);
    if (inputRate == detectionSampleRate || samples.empty())
        return samples;
    return resampleLinear(std::move(samples), inputRate, detectionSampleRate);
}

} // namespace TavrinMac
