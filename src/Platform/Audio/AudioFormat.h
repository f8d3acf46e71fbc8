// AudioFormat.h - the shape of PCM audio: sample rate, channel count, sample type and layout.
//
// A plain value, safe to copy between threads. Formats compare equal when every field is equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform::Audio {

enum class CommonFormat { float32, int16 };

enum class ChannelLayout { planar, interleaved };

class AudioFormat {
public:
    // The format, or nothing when the rate is not a finite value above 0 or there are no channels
    // (the cases in which a platform refuses to make a format).
    static std::optional<AudioFormat> make(
        CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, ChannelLayout layout);
    // 32-bit float, planar: the format capture devices deliver. Stops the program on an invalid
    // rate or channel count; use make() for values from outside.
    static AudioFormat standard(double sampleRate, std::uint32_t channelCount);

    CommonFormat commonFormat() const { return m_commonFormat; }
    double sampleRate() const { return m_sampleRate; }
    std::uint32_t channelCount() const { return m_channelCount; }
    ChannelLayout layout() const { return m_layout; }
    bool isInterleaved() const { return m_layout == ChannelLayout::interleaved; }
    // True for 32-bit float planar (the standard format).
    bool isStandard() const;

    std::size_t bytesPerSample() const;
    std::size_t bytesPerFrame() const { return bytesPerSample() * m_channelCount; }
    // Planar formats keep one buffer per channel, interleaved formats a single one.
    std::uint32_t bufferCount() const { return isInterleaved() ? 1 : m_channelCount; }

    // For logs: "48000 Hz, 2 ch, float32, planar".
    std::string description() const;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

private:
    AudioFormat(CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, ChannelLayout layout)
        : m_commonFormat(commonFormat)
        , m_sampleRate(sampleRate)
        , m_channelCount(channelCount)
        , m_layout(layout)
    {
    }

    CommonFormat m_commonFormat;
    double m_sampleRate;
    std::uint32_t m_channelCount;
    ChannelLayout m_layout;
};

} // namespace Platform::Audio
