/*
 * Checks how captured audio is reduced to what transcription takes: the first channel's samples up
 * to the frame length, and the sample rate as a whole number of hertz, with zero for a rate that
 * can't be used.
 */
#include "TavrinMac/Transcription/CapturedSamples.h"

#include "Platform/Audio/AudioPCMBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using TavrinMac::firstChannelSamples;
using TavrinMac::wholeSampleRate;

TEST(CapturedSamples, takesTheFirstChannelOfPlanarAndInterleavedBuffers)
{
    for (auto layout : { Platform::Audio::ChannelLayout::planar, Platform::Audio::ChannelLayout::interleaved }) {
        auto buffer
            = AudioPCMBuffer::create(*AudioFormat::make(Platform::Audio::CommonFormat::float32, 48000, 2, layout), 4);
        buffer->setFrameLength(3); // the capacity beyond the frame length is not read
        for (std::size_t frame = 0; frame < 3; ++frame) {
            // The second channel is the negated first, so reading the wrong channel would give -1,
            // -2, -3 and averaging the two would give zeros; neither can pass for 1, 2, 3.
            const float left = static_cast<float>(frame + 1);
            if (layout == Platform::Audio::ChannelLayout::planar) {
                buffer->floatChannel(0)[frame] = left;
                buffer->floatChannel(1)[frame] = -left;
            } else {
                buffer->interleavedFloat()[frame * 2] = left;
                buffer->interleavedFloat()[frame * 2 + 1] = -left;
            }
        }
        EXPECT_EQ(firstChannelSamples(*buffer), (std::vector<float> { 1, 2, 3 }));
    }
}

TEST(CapturedSamples, ratesThatAreNoWholePositiveNumberOfHertzBecomeZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut off, not rounded: 44100.9 gives 44100 and 0.5 gives 0. The last two rows
    // sit on either side of the int64 limit: 2^63 does not fit, while 2^63 - 1024, the largest
    // double below it, converts exactly.
    const std::vector<std::pair<double, std::int64_t>> cases {
        { 48000, 48000 },
        { 44100.9, 44100 },
        { 1.0, 1 },
        { 0.5, 0 },
        { -16000, 0 },
        { nan, 0 },
        { infinity, 0 },
        { 1e300, 0 },
        { 9223372036854775808.0, 0 },
        { 9223372036854774784.0, 9223372036854774784 },
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ(wholeSampleRate(rate), expected) << rate;
}
