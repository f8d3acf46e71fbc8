/*
 * Stores samples in a fixed block with a read position, a write position and a count, all under
 * one mutex. The separate count tells a full ring from an empty one when the two positions meet.
 */
#include "AudioCommon/Audio/AudioRingBuffer.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace AudioCommon {

AudioRingBuffer::AudioRingBuffer(int capacity)
    : m_capacity(capacity)
{
    TAVRIN_INVARIANT(capacity > 0, "AudioRingBuffer: capacity must be greater than 0");
    m_buffer.assign(static_cast<std::size_t>(capacity), 0.0f);
}

void AudioRingBuffer::write(std::span<const float> samples)
{
    std::lock_guard guard(m_lock);
    for (float sample : samples) {
        // When full, the oldest sample gives way: with capacity 4 and m_readPos 3, the position
        // wraps to 0 and the count drops to 3, then returns to 4 below.
        if (m_count == m_capacity) {
            m_readPos = (m_readPos + 1) % m_capacity;
            m_count = m_capacity - 1;
        }
        m_buffer[static_cast<std::size_t>(m_writePos)] = sample;
        m_writePos = (m_writePos + 1) % m_capacity;
        ++m_count;
    }
}

std::vector<float> AudioRingBuffer::read(int count)
{
    std::vector<float> samples(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
    std::lock_guard guard(m_lock);
    const int taken = std::min(m_count, std::max(count, 0));
    for (int i = 0; i < taken; ++i)
        samples[static_cast<std::size_t>(i)] = m_buffer[static_cast<std::size_t>((m_readPos + i) % m_capacity)];
    m_readPos = (m_readPos + taken) % m_capacity;
    m_count -= taken;
    return samples;
}

int AudioRingBuffer::availableCount() const
{
    std::lock_guard guard(m_lock);
    return m_count;
}

} // namespace AudioCommon
