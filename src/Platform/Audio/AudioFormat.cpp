// AudioFormat.cpp - validation and description of audio formats.
#include "Platform/Audio/AudioFormat.h"

#include "Platform/Foundation/Invariant.h"

#include <cmath>

namespace Platform::Audio {

namespace {
    // Far above any real device; keeps frame sizes and capacities well inside 32 bits.
    constexpr std::uint32_t maximumChannels = 1024;
} // namespace

// Checks come before the private constructor, so a format made here has a finite positive rate and
// 1 to 1024 channels.
std::optional<AudioFormat> AudioFormat::make(
    CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, ChannelLayout layout)
{
    // isfinite is needed besides the sign test: NaN <= 0 is false, so NaN would otherwise pass, as
    // would infinity.
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || channelCount == 0 || channelCount > maximumChannels)
        return std::nullopt;
    return AudioFormat(commonFormat, sampleRate, channelCount, layout);
}

AudioFormat AudioFormat::standard(double sampleRate, std::uint32_t channelCount)
{
    auto format = make(CommonFormat::float32, sampleRate, channelCount, ChannelLayout::planar);
    // Checked before the dereference below, because an empty optional must not be dereferenced.
    TAVRIN_INVARIANT(format.has_value(), "AudioFormat::standard: invalid sample rate or channel count");
    return *format;
}

bool AudioFormat::isStandard() const
{
    return m_commonFormat == CommonFormat::float32 && m_layout == ChannelLayout::planar;
}

std::size_t AudioFormat::bytesPerSample() const
{
    switch (m_commonFormat) {
    case CommonFormat::float32:
        return sizeof(float);
    case CommonFormat::int16:
        return sizeof(std::int16_t);
    }
    // Reached only for a value that is none of the enumerators; bytesPerFrame() is then 0 too.
    return 0;
}

std::string AudioFormat::description() const
{
    // The rate is rounded to whole hertz, so 44100.4 and 44100 read alike here although operator==
    // tells them apart.
    std::string text = std::to_string(static_cast<long long>(std::llround(m_sampleRate))) + " Hz, "
        + std::to_string(m_channelCount) + " ch, ";
    text += m_commonFormat == CommonFormat::float32 ? "float32" : "int16";
    text += isInterleaved() ? ", interleaved" : ", planar";
    return text;
}

} // namespace Platform::Audio
