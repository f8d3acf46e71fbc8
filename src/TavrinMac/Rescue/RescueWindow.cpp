// RescueWindow.cpp - rescue format, 16-bit copies and trimming of the rescue window.
#include "TavrinMac/Rescue/RescueWindow.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace TavrinMac {

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;
using Platform::Audio::SharedAudioPCMBuffer;

namespace {

    std::int16_t rescueSample(float sample)
    {
        // A non-number fails the comparison and takes the upper value.
        if (sample < 1.0f)
            return static_cast<std::int16_t>(std::max(sample, -1.0f) * 32767.0f);
        return 32767;
    }

} // namespace

AudioFormat RescueWindow::rescueFormat(const AudioFormat& captureFormat)
{
    if (captureFormat.commonFormat() != CommonFormat::float32)
        return captureFormat;
    return AudioFormat::make(
        CommonFormat::int16, captureFormat.sampleRate(), captureFormat.channelCount(), ChannelLayout::planar)
        .value_or(captureFormat);
}

SharedAudioPCMBuffer RescueWindow::rescueCopy(const SharedAudioPCMBuffer& buffer, const AudioFormat& rescueFormat)
{
    if (!buffer || !buffer->hasFloatData() || rescueFormat.commonFormat() != CommonFormat::int16
        || rescueFormat.channelCount() != buffer->format().channelCount())
        return buffer;
    std::unique_ptr<AudioPCMBuffer> copy = AudioPCMBuffer::create(rescueFormat, buffer->frameCapacity());
    if (!copy)
        return buffer;
    copy->setFrameLength(buffer->frameLength());

    const std::uint32_t channels = rescueFormat.channelCount();
    const std::size_t frames = buffer->frameLength();
    // Spans of each side, whichever layout it has.
    std::vector<std::span<const float>> source;
    std::vector<std::span<std::int16_t>> target;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        if (!buffer->format().isInterleaved())
            source.push_back(buffer->floatChannel(channel));
        if (!rescueFormat.isInterleaved())
            target.push_back(copy->int16Channel(channel));
    }
    const std::span<const float> sourceFrames
        = buffer->format().isInterleaved() ? buffer->interleavedFloat() : std::span<const float>();
    const std::span<std::int16_t> targetFrames
        = rescueFormat.isInterleaved() ? copy->interleavedInt16() : std::span<std::int16_t>();
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const float sample = source.empty() ? sourceFrames[frame * channels + channel] : source[channel][frame];
            std::int16_t& out = target.empty() ? targetFrames[frame * channels + channel] : target[channel][frame];
            out = rescueSample(sample);
        }
    }
    return copy;
}

void RescueWindow::append(SharedAudioPCMBuffer buffer)
{
    if (!buffer)
        return;
    const auto limit = static_cast<std::int64_t>(buffer->format().sampleRate() * maximumSeconds);
    m_frameCount += buffer->frameLength();
    m_buffers.push_back(std::move(buffer));
    while (m_frameCount > limit && !m_buffers.empty()) {
        m_frameCount -= m_buffers.front()->frameLength();
        m_buffers.pop_front();
    }
}

void RescueWindow::reset()
{
    m_buffers.clear();
    m_format.reset();
    m_frameCount = 0;
}

std::optional<RescueAudio> RescueWindow::rescueAudio() const
{
    if (!m_format || m_buffers.empty())
        return std::nullopt;
    return RescueAudio { { m_buffers.begin(), m_buffers.end() }, *m_format };
}

} // namespace TavrinMac
