// AudioPCMBuffer.h - a block of PCM frames in one AudioFormat, with a fixed capacity.
//
// A buffer is filled by one thread and then shared read-only: whoever yields it hands out a
// std::shared_ptr<const AudioPCMBuffer>, and nothing modifies it afterwards, so any thread may read
// it without locks. Samples live in one block allocated with the buffer (or lent by an
// AudioBufferPool); they are zero when the buffer is made.
//
// Channel data: planar formats expose one span per channel (floatChannel / int16Channel), interleaved
// formats one span of frames x channels samples (interleavedFloat / interleavedInt16). Asking for
// data of the other sample type or layout is a programming error; hasFloatData() / hasInt16Data()
// tell which type a buffer holds.
#pragma once

#include "Platform/Audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Platform::Audio {

class AudioBufferPool;

class AudioPCMBuffer {
public:
    using FrameCount = std::uint32_t;

    // A zero-filled buffer with frame length 0, or nullptr when its storage cannot be had (size
    // beyond the address space or out of memory). Any thread; allocates.
    static std::unique_ptr<AudioPCMBuffer> create(const AudioFormat& format, FrameCount frameCapacity);

    ~AudioPCMBuffer();
    AudioPCMBuffer(const AudioPCMBuffer&) = delete;
    AudioPCMBuffer& operator=(const AudioPCMBuffer&) = delete;

    const AudioFormat& format() const { return m_format; }
    FrameCount frameCapacity() const { return m_frameCapacity; }
    FrameCount frameLength() const { return m_frameLength; }
    // Stops the program when `length` exceeds the capacity.
    void setFrameLength(FrameCount length);

    bool hasFloatData() const { return m_format.commonFormat() == CommonFormat::float32; }
    bool hasInt16Data() const { return m_format.commonFormat() == CommonFormat::int16; }

    // Planar formats: the first frameLength() samples of one channel.
    std::span<float> floatChannel(std::uint32_t channel);
    std::span<const float> floatChannel(std::uint32_t channel) const;
    std::span<std::int16_t> int16Channel(std::uint32_t channel);
    std::span<const std::int16_t> int16Channel(std::uint32_t channel) const;
    // Interleaved formats: frameLength() x channelCount() samples, frame by frame.
    std::span<float> interleavedFloat();
    std::span<const float> interleavedFloat() const;
    std::span<std::int16_t> interleavedInt16();
    std::span<const std::int16_t> interleavedInt16() const;

    // A new buffer with this format, a capacity equal to this frame length, and the same frames.
    // nullptr when it cannot be made. Any thread; allocates.
    std::unique_ptr<AudioPCMBuffer> copy() const;
    // Copies format-equal frames into `destination` (same format, enough capacity) and sets its
    // frame length. Returns false and leaves it unchanged otherwise. Allocation-free.
    bool copyInto(AudioPCMBuffer& destination) const;

private:
    friend class AudioBufferPool;
    // Borrowed storage: the pool owns `samples`, which holds frameCapacity frames.
    AudioPCMBuffer(const AudioFormat& format, FrameCount frameCapacity, std::byte* samples);
    AudioPCMBuffer(const AudioFormat& format, FrameCount frameCapacity, std::unique_ptr<std::byte[]> samples);

    std::byte* channelBytes(std::uint32_t channel) const;
    void requirePlanar(CommonFormat type, std::uint32_t channel) const;
    void requireInterleaved(CommonFormat type) const;

    AudioFormat m_format;
    FrameCount m_frameCapacity;
    FrameCount m_frameLength = 0;
    std::unique_ptr<std::byte[]> m_ownedSamples;
    std::byte* m_samples;
};

// Buffers are shared read-only once yielded (see above).
using SharedAudioPCMBuffer = std::shared_ptr<const AudioPCMBuffer>;

} // namespace Platform::Audio
