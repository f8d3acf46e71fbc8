// AudioBufferPool.cpp - slots with an in-place shared_ptr control block and a lock-free claim flag.
#include "Platform/Audio/AudioBufferPool.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Platform::Audio {

// Hands out preallocated audio buffers without touching the heap. One block of samples is cut into
// equal pieces, and each slot ties a piece to its buffer, a claim flag and room for a shared_ptr
// control block. acquire() claims a slot by setting the flag and builds the shared_ptr through an
// allocator that places the control block in that slot. When the block is freed, the same
// allocator clears the flag, so the slot can be claimed again.
struct AudioBufferPool::Slot {
    alignas(std::max_align_t) std::byte controlBlock[controlBlockBytes];
    std::unique_ptr<AudioPCMBuffer> buffer;
    std::atomic<bool> inUse { false };
};

// Places the control block of a handed-out buffer in its slot; freeing that block (after the last
// owner let go) returns the slot. The allocator keeps the pool alive until then.
template <typename T> class PoolSlotAllocator {
public:
    using value_type = T;

    PoolSlotAllocator(std::shared_ptr<AudioBufferPool> pool, AudioBufferPool::Slot* slot)
        : m_pool(std::move(pool))
        , m_slot(slot)
    {
    }
    // shared_ptr rebinds the allocator to its own control block type through this conversion, so T
    // in allocate() is that type and not AudioPCMBuffer.
    template <typename U>
    PoolSlotAllocator(const PoolSlotAllocator<U>& other)
        : m_pool(other.m_pool)
        , m_slot(other.m_slot)
    {
    }

    T* allocate(std::size_t count)
    {
        static_assert(
            sizeof(T) <= AudioBufferPool::controlBlockBytes, "AudioBufferPool: control block larger than its slot");
        static_assert(alignof(T) <= alignof(std::max_align_t), "AudioBufferPool: over-aligned block");
        TAVRIN_INVARIANT(count == 1, "AudioBufferPool: unexpected allocation");
        return reinterpret_cast<T*>(m_slot->controlBlock);
    }

    // The release store pairs with the acquire in acquire(), so the next owner sees the last one's
    // writes finished. A remaining weak_ptr also holds the control block, and with it the slot.
    void deallocate(T*, std::size_t) { m_slot->inUse.store(false, std::memory_order_release); }

    template <typename U> bool operator==(const PoolSlotAllocator<U>& other) const { return m_slot == other.m_slot; }

private:
    template <typename U> friend class PoolSlotAllocator;
    std::shared_ptr<AudioBufferPool> m_pool;
    AudioBufferPool::Slot* m_slot;
};

namespace {
    // The slot owns the buffer; releasing the last reference only frees the control block.
    struct KeepBuffer {
        void operator()(AudioPCMBuffer*) const { }
    };
} // namespace

AudioBufferPool::AudioBufferPool(const AudioFormat& format, AudioPCMBuffer::FrameCount frameCapacity)
    : m_format(format)
    , m_frameCapacity(frameCapacity)
{
}

// Defined here because Slot is incomplete in the header. m_slots is declared after m_samples and
// so is destroyed first, which means the buffers go before the memory they point into.
AudioBufferPool::~AudioBufferPool() = default;

std::shared_ptr<AudioBufferPool> AudioBufferPool::create(
    const AudioFormat& format, AudioPCMBuffer::FrameCount frameCapacity, std::size_t bufferCount)
{
    TAVRIN_INVARIANT(bufferCount > 0, "AudioBufferPool: needs at least one buffer");
    // Halving the limit leaves room for the rounding below, so neither the product nor the added
    // 63 can overflow.
    if (frameCapacity != 0 && format.bytesPerFrame() > std::numeric_limits<std::ptrdiff_t>::max() / 2 / frameCapacity)
        return nullptr;
    // Every buffer starts on a 64-byte boundary.
    const std::size_t bufferBytes = (format.bytesPerFrame() * frameCapacity + 63) / 64 * 64;
    if (bufferBytes != 0 && bufferCount > std::numeric_limits<std::ptrdiff_t>::max() / bufferBytes)
        return nullptr;

    std::shared_ptr<AudioBufferPool> pool(new (std::nothrow) AudioBufferPool(format, frameCapacity));
    if (!pool)
        return nullptr;
    const std::size_t totalBytes = std::max<std::size_t>(bufferBytes * bufferCount, 1);
    pool->m_samples.reset(new (std::nothrow) std::byte[totalBytes]());
    if (!pool->m_samples)
        return nullptr;
    pool->m_slots.reserve(bufferCount);
    for (std::size_t index = 0; index < bufferCount; ++index) {
        auto slot = std::make_unique<Slot>();
        // With 4 bytes per frame and 100 frames, 400 bytes round up to 448, so the third buffer
        // starts at offset 896.
        std::byte* samples = pool->m_samples.get() + index * bufferBytes;
        slot->buffer.reset(new AudioPCMBuffer(format, frameCapacity, samples));
        pool->m_slots.push_back(std::move(slot));
    }
    return pool;
}

std::shared_ptr<AudioPCMBuffer> AudioBufferPool::acquire()
{
    const std::size_t count = m_slots.size();
    // Start where the last claim left off, so a scan usually succeeds at once.
    const std::size_t start = m_nextSlot.load(std::memory_order_relaxed);
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (start + step) % count;
        Slot& slot = *m_slots[index];
        bool expected = false;
        // The plain load skips taken slots cheaply; the exchange decides between threads racing
        // for a free one, and the loser moves on to the next slot.
        if (slot.inUse.load(std::memory_order_relaxed)
            || !slot.inUse.compare_exchange_strong(expected, true, std::memory_order_acquire))
            continue;
        // Only a hint: a stale value makes a scan longer, never wrong, so relaxed order is enough.
        m_nextSlot.store((index + 1) % count, std::memory_order_relaxed);
        slot.buffer->setFrameLength(0);
        PoolSlotAllocator<AudioPCMBuffer> allocator(shared_from_this(), &slot);
        return std::shared_ptr<AudioPCMBuffer>(slot.buffer.get(), KeepBuffer {}, std::move(allocator));
    }
    m_misses.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

std::size_t AudioBufferPool::availableCount() const
{
    std::size_t free = 0;
    for (const auto& slot : m_slots)
        free += slot->inUse.load(std::memory_order_relaxed) ? 0 : 1;
    return free;
}

} // namespace Platform::Audio
