// AudioPCMBuffer.cpp - storage and channel access of PCM buffers.
#include "Platform/Audio/AudioPCMBuffer.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Platform::Audio {

// Allocates PCM storage as one zeroed block and hands out typed views of it. A planar block holds
// one region per channel, each as long as the capacity; an interleaved block holds the frames back
// to back. The public accessors first check sample type and layout, then form a span from the
// current frame length, so a producer sets the length before it asks for a span to fill. Copying
// goes through copyInto(), which copy() calls on a freshly made buffer.
std::unique_ptr<AudioPCMBuffer> AudioPCMBuffer::create(const AudioFormat& format, FrameCount frameCapacity)
{
    const std::size_t frameBytes = format.bytesPerFrame();
    // Dividing the limit avoids an overflowing product, and the zero test avoids dividing by zero.
    // With a 32-bit ptrdiff_t and 4096-byte frames, 524287 frames pass and 524288 are refused.
    if (frameCapacity != 0 && frameBytes > std::numeric_limits<std::ptrdiff_t>::max() / frameCapacity)
        return nullptr;
    // One byte at least, so the data pointer of an empty buffer is still valid.
    const std::size_t bytes = std::max<std::size_t>(frameBytes * frameCapacity, 1);
    // The trailing parentheses zero the block; nothrow turns lack of memory into a null pointer,
    // which the next test reports as nullptr.
    std::unique_ptr<std::byte[]> samples(new (std::nothrow) std::byte[bytes]());
    if (!samples)
        return nullptr;
    return std::unique_ptr<AudioPCMBuffer>(
        new (std::nothrow) AudioPCMBuffer(format, frameCapacity, std::move(samples)));
}

// m_ownedSamples stays empty here, so destroying the buffer does not free the lent block.
AudioPCMBuffer::AudioPCMBuffer(const AudioFormat& format, FrameCount frameCapacity, std::byte* samples)
    : m_format(format)
    , m_frameCapacity(frameCapacity)
    , m_samples(samples)
{
}

// m_ownedSamples is declared before m_samples and so is initialised first; swapping the two
// declarations would make get() read a pointer not yet set.
AudioPCMBuffer::AudioPCMBuffer(
    const AudioFormat& format, FrameCount frameCapacity, std::unique_ptr<std::byte[]> samples)
    : m_format(format)
    , m_frameCapacity(frameCapacity)
    , m_ownedSamples(std::move(samples))
    , m_samples(m_ownedSamples.get())
{
}

AudioPCMBuffer::~AudioPCMBuffer() = default;

void AudioPCMBuffer::setFrameLength(FrameCount length)
{
    TAVRIN_INVARIANT(length <= m_frameCapacity, "AudioPCMBuffer::setFrameLength: beyond capacity");
    m_frameLength = length;
}

// Regions are spaced by capacity, not by frame length, so changing the length does not move a
// channel. With capacity 480 and float samples, channel 1 starts at byte 1 x 480 x 4 = 1920, even
// when only 100 frames are set.
std::byte* AudioPCMBuffer::channelBytes(std::uint32_t channel) const
{
    return m_samples + static_cast<std::size_t>(channel) * m_frameCapacity * m_format.bytesPerSample();
}

void AudioPCMBuffer::requirePlanar(CommonFormat type, std::uint32_t channel) const
{
    TAVRIN_INVARIANT(m_format.commonFormat() == type, "AudioPCMBuffer: wrong sample type");
    TAVRIN_INVARIANT(!m_format.isInterleaved(), "AudioPCMBuffer: channel access on interleaved data");
    TAVRIN_INVARIANT(channel < m_format.channelCount(), "AudioPCMBuffer: channel out of range");
}

void AudioPCMBuffer::requireInterleaved(CommonFormat type) const
{
    TAVRIN_INVARIANT(m_format.commonFormat() == type, "AudioPCMBuffer: wrong sample type");
    TAVRIN_INVARIANT(m_format.isInterleaved(), "AudioPCMBuffer: interleaved access on planar data");
}

std::span<float> AudioPCMBuffer::floatChannel(std::uint32_t channel)
{
    requirePlanar(CommonFormat::float32, channel);
    // The span's size is fixed at this moment: a later setFrameLength() does not change it, and on
    // a new buffer it is empty.
    return { reinterpret_cast<float*>(channelBytes(channel)), m_frameLength };
}

std::span<const float> AudioPCMBuffer::floatChannel(std::uint32_t channel) const
{
    requirePlanar(CommonFormat::float32, channel);
    return { reinterpret_cast<const float*>(channelBytes(channel)), m_frameLength };
}

std::span<std::int16_t> AudioPCMBuffer::int16Channel(std::uint32_t channel)
{
    requirePlanar(CommonFormat::int16, channel);
    return { reinterpret_cast<std::int16_t*>(channelBytes(channel)), m_frameLength };
}

std::span<const std::int16_t> AudioPCMBuffer::int16Channel(std::uint32_t channel) const
{
    requirePlanar(CommonFormat::int16, channel);
    return { reinterpret_cast<const std::int16_t*>(channelBytes(channel)), m_frameLength };
}

std::span<float> AudioPCMBuffer::interleavedFloat()
{
    requireInterleaved(CommonFormat::float32);
    return { reinterpret_cast<float*>(m_samples), static_cast<std::size_t>(m_frameLength) * m_format.channelCount() };
}

std::span<const float> AudioPCMBuffer::interleavedFloat() const
{
    requireInterleaved(CommonFormat::float32);
    return { reinterpret_cast<const float*>(m_samples),
        static_cast<std::size_t>(m_frameLength) * m_format.channelCount() };
}

std::span<std::int16_t> AudioPCMBuffer::interleavedInt16()
{
    requireInterleaved(CommonFormat::int16);
    return { reinterpret_cast<std::int16_t*>(m_samples),
        static_cast<std::size_t>(m_frameLength) * m_format.channelCount() };
}

std::span<const std::int16_t> AudioPCMBuffer::interleavedInt16() const
{
    requireInterleaved(CommonFormat::int16);
    return { reinterpret_cast<const std::int16_t*>(m_samples),
        static_cast<std::size_t>(m_frameLength) * m_format.channelCount() };
}

std::unique_ptr<AudioPCMBuffer> AudioPCMBuffer::copy() const
{
    // The capacity equals the length, so spare room is dropped and channel regions move closer
    // together.
    auto result = create(m_format, m_frameLength);
    if (result)
        copyInto(*result);
    return result;
}

bool AudioPCMBuffer::copyInto(AudioPCMBuffer& destination) const
{
    if (destination.m_format != m_format || destination.m_frameCapacity < m_frameLength)
        return false;
    // memcpy must not be given overlapping ranges, so copying onto itself ends here.
    if (&destination == this)
        return true;
    const std::size_t sampleBytes = m_format.bytesPerSample();
    if (m_format.isInterleaved()) {
        std::memcpy(
            destination.m_samples, m_samples, static_cast<std::size_t>(m_frameLength) * m_format.bytesPerFrame());
    } else {
        // Channels are copied one by one because the capacities may differ: with float samples,
        // channel 1 starts at byte 1920 for capacity 480 but at 4096 for capacity 1024.
        for (std::uint32_t channel = 0; channel < m_format.channelCount(); ++channel)
            std::memcpy(destination.channelBytes(channel), channelBytes(channel),
                static_cast<std::size_t>(m_frameLength) * sampleBytes);
    }
    // Samples of the destination beyond the new length keep their old values.
    destination.m_frameLength = m_frameLength;
    return true;
}

} // namespace Platform::Audio
