// AudioBufferPool.h - a fixed set of preallocated buffers that an audio thread can take without
// allocating or blocking.
//
// acquire() hands out a buffer as a std::shared_ptr whose control block lives inside the pool, so
// neither the buffer nor its reference count touches the heap; when the last owner (on any thread)
// releases it, the buffer goes back to the pool. Every buffer keeps the pool alive, so the pool may
// be released while its buffers still travel. When every buffer is out, acquire() returns nullptr:
// the caller drops that audio, and missCount() tells how often that happened.
#pragma once

#include "Platform/Audio/AudioPCMBuffer.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace Platform::Audio {

class AudioBufferPool : public std::enable_shared_from_this<AudioBufferPool> {
public:
    // Allocates `bufferCount` buffers of `frameCapacity` frames up front; nullptr when the memory
    // cannot be had. Any thread; allocates.
    static std::shared_ptr<AudioBufferPool> create(
        const AudioFormat& format, AudioPCMBuffer::FrameCount frameCapacity, std::size_t bufferCount);
    ~AudioBufferPool();

    // A free buffer with frame length 0 (its samples hold whatever its last user left), or nullptr
    // when all are in use. Any thread; lock-free; never allocates.
    std::shared_ptr<AudioPCMBuffer> acquire();

    const AudioFormat& format() const { return m_format; }
    AudioPCMBuffer::FrameCount frameCapacity() const { return m_frameCapacity; }
    std::size_t bufferCount() const { return m_slots.size(); }
    // Buffers not in use at this moment (a snapshot). Any thread.
    std::size_t availableCount() const;
    // How many acquire() calls found no free buffer. Any thread.
    std::size_t missCount() const { return m_misses.load(std::memory_order_relaxed); }

private:
    template <typename T> friend class PoolSlotAllocator;
    struct Slot;
    // Room for the std::shared_ptr control block placed in each slot.
    static constexpr std::size_t controlBlockBytes = 128;

    AudioBufferPool(const AudioFormat& format, AudioPCMBuffer::FrameCount frameCapacity);

    AudioFormat m_format;
    AudioPCMBuffer::FrameCount m_frameCapacity;
    std::unique_ptr<std::byte[]> m_samples;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<std::size_t> m_nextSlot { 0 };
    std::atomic<std::size_t> m_misses { 0 };
};

} // namespace Platform::Audio
