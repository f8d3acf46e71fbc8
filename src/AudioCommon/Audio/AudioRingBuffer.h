// AudioRingBuffer.h - a fixed ring of float samples that overwrites its oldest samples when full.
//
// Every slot is usable. One lock around each operation, so any thread may call any member.
#pragma once

#include <mutex>
#include <span>
#include <vector>

namespace AudioCommon {

class AudioRingBuffer {
public:
    // `capacity` zero-filled slots; must be greater than 0.
    explicit AudioRingBuffer(int capacity);

    // Appends `samples` in order, dropping the oldest stored samples to make room.
    void write(std::span<const float> samples);
    // Exactly `count` samples: the oldest stored ones (which are removed), then zeros for a short read.
    std::vector<float> read(int count);
    // Samples stored, 0 to the capacity.
    int availableCount() const;

private:
    mutable std::mutex m_lock;
    std::vector<float> m_buffer;
    const int m_capacity;
    int m_readPos = 0;
    int m_writePos = 0;
    int m_count = 0;
};

} // namespace AudioCommon
