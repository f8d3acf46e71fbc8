/*
 * Passes samples from producer to consumer without a lock. The producer alone moves the write
 * position; the read position shares a 64-bit word with a reset count, so read() and reset() both
 * change it by compare-exchange. A sample is stored before the write position that covers it is
 * released, and read() acquires that position before it copies.
 */
#include "AudioCommon/Audio/AudioSampleRingBuffer.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace AudioCommon {

AudioSampleRingBuffer::AudioSampleRingBuffer(int capacity)
    : m_capacity(capacity)
{
    TAVRIN_INVARIANT(capacity >= 1, "AudioSampleRingBuffer: capacity must be at least 1");
    m_buffer = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(capacity));
    for (int i = 0; i < capacity; ++i)
        m_buffer[i].store(0.0f, std::memory_order_relaxed);
}

// With capacity 8, from 6 to 2 gives -4, plus 8 makes 4 samples. Equal positions mean empty, which
// is why one slot must stay free.
int AudioSampleRingBuffer::distance(std::uint32_t from, std::uint32_t to) const
{
    int available = static_cast<int>(to) - static_cast<int>(from);
    return available < 0 ? available + m_capacity : available;
}

int AudioSampleRingBuffer::availableToRead() const
{
    const std::uint32_t read = positionOf(m_readState.load(std::memory_order_acquire));
    const std::uint32_t write = m_writePos.load(std::memory_order_acquire);
    return distance(read, write);
}

int AudioSampleRingBuffer::availableToWrite() const { return m_capacity - availableToRead() - 1; }

int AudioSampleRingBuffer::write(std::span<const float> samples)
{
    // Relaxed is enough here, since only the producer side changes this position.
    const std::uint32_t write = m_writePos.load(std::memory_order_relaxed);
    const std::uint32_t read = positionOf(m_readState.load(std::memory_order_acquire));
    const int space = m_capacity - distance(read, write) - 1;
    const int count
        = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(space, 0)), samples.size()));
    if (count <= 0)
        return 0;
    int slot = static_cast<int>(write);
    for (int i = 0; i < count; ++i) {
        m_buffer[slot].store(samples[i], std::memory_order_relaxed);
        if (++slot == m_capacity)
            slot = 0;
    }
    // Published once, after the whole copy; an earlier store would let the consumer read slots not
    // yet filled.
    m_writePos.store(static_cast<std::uint32_t>(slot), std::memory_order_release);
    return count;
}

int AudioSampleRingBuffer::read(float* destination, int count)
{
    std::uint64_t state = m_readState.load(std::memory_order_acquire);
    const std::uint32_t read = positionOf(state);
    const std::uint32_t write = m_writePos.load(std::memory_order_acquire);
    const int taken = std::min(distance(read, write), count);
    if (taken <= 0)
        return 0;
    // Two contiguous runs at most: up to the end of the block, then from slot 0.
    const int firstRun = std::min(taken, m_capacity - static_cast<int>(read));
    for (int i = 0; i < firstRun; ++i)
        destination[i] = m_buffer[static_cast<int>(read) + i].load(std::memory_order_relaxed);
    for (int i = firstRun; i < taken; ++i)
        destination[i] = m_buffer[i - firstRun].load(std::memory_order_relaxed);
    const std::uint32_t next = static_cast<std::uint32_t>((static_cast<int>(read) + taken) % m_capacity);
    // The reset count is part of the comparison, so a reset is noticed even when it leaves the
    // read position at the same slot.
    if (!m_readState.compare_exchange_strong(state, pack(resetsOf(state), next), std::memory_order_acq_rel)) {
        // Reset while copying: what was copied may be half new audio; drop it.
        std::fill(destination, destination + taken, 0.0f);
        return 0;
    }
    return taken;
}

void AudioSampleRingBuffer::reset()
{
    const std::uint32_t write = m_writePos.load(std::memory_order_relaxed);
    std::uint64_t state = m_readState.load(std::memory_order_acquire);
    // A failed exchange reloads state, so the count is raised from the latest value even if a read
    // finished in between.
    while (!m_readState.compare_exchange_weak(state, pack(resetsOf(state) + 1, write), std::memory_order_acq_rel)) { }
}

} // namespace AudioCommon
