// AudioSampleRingBuffer.h - a fixed ring of float samples between one producer and one consumer, lock-free.
//
// Holds at most capacity() - 1 samples (one slot always stays free). The producer (one thread at a time, or
// several serialised by the caller's lock) calls write() and reset(); the consumer (the audio render thread)
// calls read(). Either side may ask the counts. Positions are published with acquire/release ordering. The
// read position carries a reset count, so a reset that lands while the consumer is copying is noticed: that
// read reports 0 samples (and zeroes what it copied) instead of moving the position back over new audio.
// Sized once; never allocates after construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace AudioCommon {

class AudioSampleRingBuffer {
public:
    // `capacity` slots, zero-filled; must be at least 1 and below 2^31.
    explicit AudioSampleRingBuffer(int capacity);
    AudioSampleRingBuffer(const AudioSampleRingBuffer&) = delete;
    AudioSampleRingBuffer& operator=(const AudioSampleRingBuffer&) = delete;

    int capacity() const { return m_capacity; }
    // Samples stored and not yet read.
    int availableToRead() const;
    // Free slots: capacity() - availableToRead() - 1.
    int availableToWrite() const;

    // Producer: stores as many leading samples of `samples` as fit and returns their number; the rest is
    // dropped.
    int write(std::span<const float> samples);
    // Consumer: moves up to `count` samples into `destination` and returns their number.
    int read(float* destination, int count);
    // Producer: empties the ring (the contents are not cleared). The positions meet where the producer
    // stands rather than at slot 0, which tells the same to both sides and keeps a racing read detectable.
    void reset();

private:
    static std::uint64_t pack(std::uint32_t resets, std::uint32_t position)
    {
        return (std::uint64_t { resets } << 32) | position;
    }
    static std::uint32_t positionOf(std::uint64_t state) { return static_cast<std::uint32_t>(state); }
    static std::uint32_t resetsOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }
    int distance(std::uint32_t from, std::uint32_t to) const;

    const int m_capacity;
    // Relaxed atomics: a read racing a reset may look at slots being rewritten; it then discards them.
    std::unique_ptr<std::atomic<float>[]> m_buffer;
    std::atomic<std::uint32_t> m_writePos { 0 };
    std::atomic<std::uint64_t> m_readState { 0 }; // reset count << 32 | read position
};

} // namespace AudioCommon
