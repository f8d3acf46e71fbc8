/*
 * Checks two ring buffers with opposite overflow rules: AudioSampleRingBuffer refuses samples that
 * do not fit and returns short reads, while AudioRingBuffer drops its oldest samples and pads
 * short reads with zeros. The single-threaded tests trace exact contents through overflow,
 * wrap-around and underflow. The threaded ones feed rising numbers through the sample ring, so
 * that a lost, repeated or reordered sample shows up as a break in the count, and check that the
 * other ring's fill level stays in range.
 */
#include "AudioCommon/Audio/AudioRingBuffer.h"
#include "AudioCommon/Audio/AudioSampleRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

using AudioCommon::AudioRingBuffer;
using AudioCommon::AudioSampleRingBuffer;

namespace {

// Gives each sample its own stream position as value, so counting(5, 3) is 5, 6, 7. Floats hold
// whole numbers exactly up to 2^24, well above what these tests reach.
std::vector<float> counting(int from, int count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), static_cast<float>(from));
    return samples;
}

std::vector<float> readAll(AudioSampleRingBuffer& ring, int count)
{
    // The -1 filler is a value no test writes, so a slot the ring counts as read but never fills
    // would show in the comparison.
    std::vector<float> out(static_cast<std::size_t>(count), -1.0f);
    out.resize(static_cast<std::size_t>(ring.read(out.data(), count)));
    return out;
}

} // namespace

TEST(AudioSampleRingBuffer, keepsOneSlotFreeAndWrapsAround)
{
    // Each step writes `write` counting samples (starting where the last write stopped) or reads `read`.
    struct Step {
        int write;
        int read;
        int accepted;
        std::vector<float> readBack;
        int availableToRead;
    };
    // Traced: writing 0 to 9 stores 0 to 6, and reading five leaves 5 and 6. The next write starts
    // at 10 and stores 10 to 13, then one more sample, 14, fills the ring, so the long read
    // returns 5, 6, 10, 11, 12, 13, 14.
    const std::vector<Step> steps {
        { 10, 0, 7, {}, 7 }, // overflow: capacity 8 stores 7
        { 0, 5, 0, { 0, 1, 2, 3, 4 }, 2 }, { 4, 0, 4, {}, 6 }, // wraps past the end of the block
        { 3, 0, 1, {}, 7 },
        { 0, 10, 0, { 5, 6, 10, 11, 12, 13, 14 }, 0 }, // read across the wrap; underflow returns what there is
        { 0, 3, 0, {}, 0 }, // empty: nothing read
    };
    AudioSampleRingBuffer ring(8);
    int next = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.write > 0) {
            EXPECT_EQ(ring.write(counting(next, step.write)), step.accepted) << i;
            // Advances by the count offered, not the count accepted, so refused samples leave a
            // visible gap: 7, 8 and 9 must never be read back.
            next += step.write;
        }
        if (step.read > 0) {
            EXPECT_EQ(readAll(ring, step.read), step.readBack) << i;
        }
        EXPECT_EQ(ring.availableToRead(), step.availableToRead) << i;
        // Readable and writable counts must add up to 7, since one of the 8 slots stays free to
        // tell a full ring from an empty one.
        EXPECT_EQ(ring.availableToWrite(), 8 - step.availableToRead - 1) << i;
    }
}

TEST(AudioSampleRingBuffer, resetEmptiesTheRingAndAFullRingTakesNothing)
{
    AudioSampleRingBuffer ring(4);
    EXPECT_EQ(ring.write(counting(1, 3)), 3);
    EXPECT_EQ(ring.write(counting(9, 1)), 0);
    ring.reset();
    EXPECT_EQ(ring.availableToRead(), 0);
    EXPECT_EQ(ring.availableToWrite(), 3);
    EXPECT_EQ(ring.write(counting(20, 2)), 2);
    EXPECT_EQ(readAll(ring, 4), (std::vector<float> { 20, 21 }));

    // With capacity 1 the slot kept free is the only one, so the ring can hold nothing.
    AudioSampleRingBuffer single(1);
    EXPECT_EQ(single.write(counting(0, 1)), 0);
    EXPECT_EQ(single.availableToWrite(), 0);
}

TEST(AudioSampleRingBuffer, aConsumerThreadReadsExactlyWhatTheProducerWrote)
{
    AudioSampleRingBuffer ring(64);
    constexpr int total = 200000;
    std::vector<float> received;
    received.reserve(total);
    std::thread consumer([&] {
        // Reads of 48 against writes of up to 37 in a 64-slot ring keep the two sides out of step,
        // so blocks cross the wrap at varying places.
        float block[48];
        while (static_cast<int>(received.size()) < total) {
            const int taken = ring.read(block, 48);
            received.insert(received.end(), block, block + taken);
        }
    });
    int sent = 0;
    while (sent < total) {
        std::vector<float> chunk = counting(sent, std::min(37, total - sent));
        // Advances by what was accepted; samples refused by a full ring are generated again on the
        // next pass, and the stream has no gaps.
        sent += ring.write(chunk);
    }
    consumer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], static_cast<float>(i)) << i;
}

TEST(AudioSampleRingBuffer, aResetRacingAReadNeverCorruptsThePositions)
{
    // The producer interrupts streams while the consumer drains; a read that overlaps a reset must not move
    // the read position back over the new stream, which would replay stale slots out of order.
    AudioSampleRingBuffer ring(32);
    std::atomic<bool> done { false };
    std::atomic<int> badCounts { 0 };
    std::thread consumer([&] {
        float block[16];
        while (!done.load()) {
            const int taken = ring.read(block, 16);
            for (int i = 1; i < taken; ++i) {
                // Neighbours are compared within one read only, because a reset between two reads
                // may rightly make the values jump. A zero is accepted at any place.
                if (block[i] != block[i - 1] + 1.0f && block[i] != 0.0f)
                    badCounts.fetch_add(1);
            }
        }
    });
    float next = 0;
    for (int round = 0; round < 100000; ++round) {
        std::vector<float> chunk = counting(static_cast<int>(next), 20);
        // Counting only accepted samples keeps a stream continuous even when the ring is full, so
        // a jump inside a block cannot come from a short write.
        next += static_cast<float>(ring.write(chunk));
        if (round % 3 == 0) {
            ring.reset();
            next = std::fmod(
                next + 1000.0f, 1.0e6f); // a new stream, never continuous with the old one; floats stay exact
        }
    }
    done = true;
    consumer.join();
    EXPECT_EQ(badCounts.load(), 0);
}

TEST(AudioRingBuffer, overwritesTheOldestAndPadsShortReads)
{
    AudioRingBuffer ring(4);
    // All 4 slots are usable here, with none kept free: six samples into four slots drop 1 and 2
    // and leave 3 to 6.
    ring.write(std::vector<float> { 1, 2, 3, 4, 5, 6 });
    EXPECT_EQ(ring.availableCount(), 4);
    EXPECT_EQ(ring.read(4), (std::vector<float> { 3, 4, 5, 6 }));
    EXPECT_EQ(ring.read(2), (std::vector<float> { 0, 0 }));
    EXPECT_EQ(ring.availableCount(), 0);

    ring.write(std::vector<float> { 7, 8, 9 });
    EXPECT_EQ(ring.read(2), (std::vector<float> { 7, 8 }));
    ring.write(std::vector<float> { 10, 11, 12, 13 }); // wraps and overwrites 9
    // Asking for five when four are stored still returns five values, the last being padding.
    EXPECT_EQ(ring.read(5), (std::vector<float> { 10, 11, 12, 13, 0 }));
    EXPECT_EQ(ring.read(0), std::vector<float> {});
}

TEST(AudioRingBuffer, isSafeFromSeveralThreads)
{
    AudioRingBuffer ring(100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ring, t] {
            for (int i = 0; i < 2000; ++i) {
                // Threads 0 and 2 write while 1 and 3 read. How they interleave is not
                // predictable, so only the bounds of the final count are checked, after the joins.
                if (t % 2 == 0)
                    ring.write(std::vector<float>(7, 1.0f));
                else
                    (void)ring.read(5);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(ring.availableCount(), 100);
    EXPECT_GE(ring.availableCount(), 0);
}
