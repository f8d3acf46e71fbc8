// AudioLevel.cpp - the display level of a buffer.
#include "Platform/Audio/AudioLevel.h"

#include "Platform/Audio/AudioPCMBuffer.h"

#include <cmath>
#include <span>

namespace Platform::Audio {

float rmsLevel(const AudioPCMBuffer& buffer)
{
    if (!buffer.hasFloatData() || buffer.frameLength() == 0)
        return 0.0f;
    const AudioFormat& format = buffer.format();
    const std::size_t stride = format.isInterleaved() ? format.channelCount() : 1;
    const float* samples = format.isInterleaved() ? buffer.interleavedFloat().data() : buffer.floatChannel(0).data();
    float sum = 0.0f;
    for (std::size_t frame = 0; frame < buffer.frameLength(); ++frame) {
        const float sample = samples[frame * stride];
        sum += sample * sample;
    }
    const float level = std::sqrt(sum / static_cast<float>(buffer.frameLength())) * 25.0f;
    // A minimum that yields 1 for NaN, then a floor at 0.
    const float limited = level < 1.0f ? level : 1.0f;
    return limited < 0.0f ? 0.0f : limited;
}

} // namespace Platform::Audio
