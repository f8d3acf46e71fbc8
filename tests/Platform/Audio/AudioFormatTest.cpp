// AudioFormatTest.cpp - formats, PCM buffers and the display level.
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioLevel.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Platform::Audio;

// Invalid values give an empty result from make(), not an exception. NaN needs its own case
// because it compares false with everything, so a plain test for "zero or less" would let it
// through.
TEST(AudioFormat, refusesRatesAndChannelCountsNoDeviceCanHave)
{
    struct Case {
        double rate;
        std::uint32_t channels;
        bool valid;
    };
    const Case cases[] = {
        { 48000, 2, true },
        { 44100, 1, true },
        { 0, 2, false },
        { -16000, 1, false },
        { std::numeric_limits<double>::quiet_NaN(), 1, false },
        { std::numeric_limits<double>::infinity(), 1, false },
        { 16000, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        EXPECT_EQ(
            AudioFormat::make(CommonFormat::float32, c.rate, c.channels, ChannelLayout::planar).has_value(), c.valid);
    }
}

// Each unequal format differs from the standard one in a single field: rate, channel count, sample
// type, then layout. A comparison that left out one field would fail exactly one of these lines.
// Standard here means float32 and planar.
TEST(AudioFormat, equalityComparesEveryField)
{
    const AudioFormat standard = AudioFormat::standard(48000, 2);
    EXPECT_EQ(standard, *AudioFormat::make(CommonFormat::float32, 48000, 2, ChannelLayout::planar));
    EXPECT_TRUE(standard.isStandard());
    EXPECT_NE(standard, AudioFormat::standard(44100, 2));
    EXPECT_NE(standard, AudioFormat::standard(48000, 1));
    EXPECT_NE(standard, *AudioFormat::make(CommonFormat::int16, 48000, 2, ChannelLayout::planar));
    EXPECT_NE(standard, *AudioFormat::make(CommonFormat::float32, 48000, 2, ChannelLayout::interleaved));
    EXPECT_EQ(standard.description(), "48000 Hz, 2 ch, float32, planar");
}

TEST(AudioPCMBuffer, startsEmptyAndZeroFilledWithSeparateChannels)
{
    auto buffer = AudioPCMBuffer::create(AudioFormat::standard(16000, 2), 4);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameCapacity(), 4u);
    EXPECT_EQ(buffer->frameLength(), 0u);
    // A new buffer has room for four frames but holds none, so the length is raised before the
    // samples are read.
    buffer->setFrameLength(4);
    for (float sample : buffer->floatChannel(1))
        EXPECT_EQ(sample, 0.0f);
    // Writing to the end of one channel and the start of the other, then reading the opposite
    // ends, reveals shared storage: if both channels used the same memory, the reads would return
    // -0.5 and 0.5.
    buffer->floatChannel(0)[3] = 0.5f;
    buffer->floatChannel(1)[0] = -0.5f;
    EXPECT_EQ(buffer->floatChannel(0)[0], 0.0f);
    EXPECT_EQ(buffer->floatChannel(1)[3], 0.0f);
}

TEST(AudioPCMBuffer, copyHoldsTheFramesOfEveryChannelAndLayout)
{
    for (const ChannelLayout layout : { ChannelLayout::planar, ChannelLayout::interleaved }) {
        const auto format = *AudioFormat::make(CommonFormat::int16, 48000, 2, layout);
        auto source = AudioPCMBuffer::create(format, 8);
        source->setFrameLength(3);
        if (layout == ChannelLayout::planar) {
            source->int16Channel(0)[2] = 7;
            source->int16Channel(1)[2] = -7;
        } else {
            // Interleaved samples sit at frame * channels + channel. The last of the three frames
            // is number 2, so its two samples are at 4 and 5, matching index 2 of each channel in
            // the planar case.
            source->interleavedInt16()[4] = 7;
            source->interleavedInt16()[5] = -7;
        }
        auto copy = source->copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->format(), format);
        // The copy is sized to the three frames in use, not to the source's capacity of 8.
        EXPECT_EQ(copy->frameCapacity(), 3u);
        EXPECT_EQ(copy->frameLength(), 3u);
        if (layout == ChannelLayout::planar) {
            EXPECT_EQ(copy->int16Channel(0)[2], 7);
            EXPECT_EQ(copy->int16Channel(1)[2], -7);
        } else {
            EXPECT_EQ(copy->interleavedInt16()[4], 7);
            EXPECT_EQ(copy->interleavedInt16()[5], -7);
        }
    }
}

TEST(AudioPCMBuffer, copyIntoRefusesAnotherFormatOrTooSmallACapacity)
{
    auto source = AudioPCMBuffer::create(AudioFormat::standard(48000, 1), 8);
    source->setFrameLength(8);
    auto small = AudioPCMBuffer::create(AudioFormat::standard(48000, 1), 4);
    auto other = AudioPCMBuffer::create(AudioFormat::standard(44100, 1), 8);
    // The first target has the right format but room for 4 of the 8 frames; the second has the
    // room but another rate. A refused copy returns false and leaves the target's length at 0.
    EXPECT_FALSE(source->copyInto(*small));
    EXPECT_FALSE(source->copyInto(*other));
    EXPECT_EQ(small->frameLength(), 0u);

    auto zeroLength = AudioPCMBuffer::create(AudioFormat::standard(48000, 1), 8);
    // Copying a buffer without frames is not a failure: the result is a valid, empty buffer and
    // not null.
    auto copy = zeroLength->copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->frameLength(), 0u);
}

TEST(AudioPCMBufferDeathTest, accessOfTheWrongSampleTypeOrBeyondCapacityStops)
{
    auto buffer = AudioPCMBuffer::create(AudioFormat::standard(48000, 1), 4);
    // Each statement runs in a child process that is expected to die with the given text on
    // stderr, so the buffer in this process stays intact for the next check.
    EXPECT_DEATH(buffer->int16Channel(0), "wrong sample type");
    EXPECT_DEATH(buffer->setFrameLength(5), "beyond capacity");
    EXPECT_DEATH(buffer->floatChannel(1), "channel out of range");
}

namespace {
// Gives the two channels separate levels so that a test can tell which one is measured. Zero
// frames is allowed and yields a buffer without samples.
std::unique_ptr<AudioPCMBuffer> constantBuffer(float channel0, float channel1, std::uint32_t frames)
{
    auto buffer = AudioPCMBuffer::create(AudioFormat::standard(48000, 2), frames);
    buffer->setFrameLength(frames);
    for (float& sample : buffer->floatChannel(0))
        sample = channel0;
    for (float& sample : buffer->floatChannel(1))
        sample = channel1;
    return buffer;
}
} // namespace

TEST(AudioLevel, scalesChannelZeroRmsByTwentyFiveAndLimitsToOne)
{
    struct Case {
        float channel0;
        std::uint32_t frames;
        float level;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The level is the RMS times 25, at most 1: 0.02 gives 0.5, 0.04 just reaches 1.0, and 0.08
    // would be 2.0 and is limited. The sign is lost in squaring. NaN reads as full level, while a
    // buffer without frames reads as 0 whatever value was asked for.
    const Case cases[] = {
        { 0.0f, 4096, 0.0f },
        { 0.08f, 4096, 1.0f },
        { 0.02f, 4096, 0.5f },
        { -0.02f, 4096, 0.5f },
        { 0.04f, 4096, 1.0f },
        { nan, 4096, 1.0f },
        { 0.5f, 0, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel0 << " x " << c.frames);
        // Channel 1 is loud: only channel 0 counts. Single-precision sums drift by about 2e-5 here.
        EXPECT_NEAR(rmsLevel(*constantBuffer(c.channel0, 0.9f, c.frames)), c.level, 1e-4f);
    }
}

TEST(AudioLevel, isZeroForIntegerSamples)
{
    auto buffer = AudioPCMBuffer::create(*AudioFormat::make(CommonFormat::int16, 48000, 1, ChannelLayout::planar), 16);
    buffer->setFrameLength(16);
    for (auto& sample : buffer->int16Channel(0))
        sample = 30000;
    EXPECT_EQ(rmsLevel(*buffer), 0.0f);
}
