// AudioBufferPoolTest.cpp - preallocated buffers handed between threads.
#include "Platform/Audio/AudioBufferPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace Platform::Audio;

TEST(AudioBufferPool, handsOutEachBufferOnceAndTakesItBackWhenTheLastOwnerLetsGo)
{
    auto pool = AudioBufferPool::create(AudioFormat::standard(48000, 2), 8192, 2);
    ASSERT_TRUE(pool);
    auto first = pool->acquire();
    auto second = pool->acquire();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->frameCapacity(), 8192u);
    EXPECT_EQ(first->format(), AudioFormat::standard(48000, 2));
    // With both buffers handed out, a third request gets null instead of a new allocation, and the
    // pool counts it as a miss.
    EXPECT_EQ(pool->acquire(), nullptr);
    EXPECT_EQ(pool->missCount(), 1u);

    first->setFrameLength(100);
    SharedAudioPCMBuffer reader = first; // shared read-only, as yielded
    // Dropping one of two references must not return the buffer; the reader still holds it, so the
    // available count stays 0 until that goes too.
    first.reset();
    EXPECT_EQ(pool->availableCount(), 0u);
    reader.reset();
    EXPECT_EQ(pool->availableCount(), 1u);
    auto again = pool->acquire();
    ASSERT_TRUE(again);
    // The length of 100 set by the previous user is gone: a reused buffer is handed out empty.
    EXPECT_EQ(again->frameLength(), 0u);
}

TEST(AudioBufferPool, buffersOutliveTheirPool)
{
    auto pool = AudioBufferPool::create(AudioFormat::standard(16000, 1), 64, 1);
    auto buffer = pool->acquire();
    pool.reset();
    buffer->setFrameLength(64);
    buffer->floatChannel(0)[63] = 1.0f;
    EXPECT_EQ(buffer->floatChannel(0)[63], 1.0f);
    buffer.reset(); // frees the pool; the sanitizer builds catch a use after free here
}

// Four buffers carry 2000 hand-overs, so the producer keeps running dry and has to wait for
// returned buffers. Each buffer is filled with its index, which lets the consumer detect loss,
// reordering or early reuse.
TEST(AudioBufferPool, aProducerThreadAndAConsumerThreadShareBuffersWithoutLoss)
{
    auto pool = AudioBufferPool::create(AudioFormat::standard(48000, 1), 256, 4);
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SharedAudioPCMBuffer> queue;
    constexpr int buffers = 2000;
    bool done = false;

    std::thread producer([&] {
        for (int index = 0; index < buffers;) {
            auto buffer = pool->acquire();
            if (!buffer) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return pool->availableCount() > 0; });
                continue;
            }
            buffer->setFrameLength(256);
            for (float& sample : buffer->floatChannel(0))
                sample = static_cast<float>(index);
            std::lock_guard lock(mutex);
            // Moved, so the producer keeps no reference and the consumer's release is the one that
            // returns the buffer to the pool.
            queue.push_back(std::move(buffer));
            ++index;
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    });

    int received = 0;
    bool ordered = true;
    while (true) {
        SharedAudioPCMBuffer buffer;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !queue.empty() || done; });
            // The queue is checked after the wait, not the done flag, so buffers still queued when
            // the producer finishes are consumed first.
            if (queue.empty())
                break;
            buffer = std::move(queue.front());
            queue.pop_front();
        }
        ordered = ordered && buffer->floatChannel(0)[255] == static_cast<float>(received);
        ++received;
        // Release before notifying: the producer waits for an available buffer and would otherwise
        // go back to sleep. Taking the mutex afterwards keeps the notification from falling
        // between the producer's check and its wait.
        buffer.reset();
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    producer.join();
    EXPECT_EQ(received, buffers);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(pool->availableCount(), 4u);
}
