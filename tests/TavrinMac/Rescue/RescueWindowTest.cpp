#include "TavrinMac/Rescue/RescueWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;
using Platform::Audio::SharedAudioPCMBuffer;
using TavrinMac::RescueWindow;

namespace {

SharedAudioPCMBuffer silentBuffer(const AudioFormat& format, std::uint32_t frames)
{
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    return buffer;
}

AudioFormat int16Planar(double rate, std::uint32_t channels)
{
    return *AudioFormat::make(CommonFormat::int16, rate, channels, ChannelLayout::planar);
}

} // namespace

TEST(RescueWindow, keepsTheLastSixHundredSecondsInWholeBuffers)
{
    struct Case {
        std::string name;
        std::vector<std::pair<double, std::uint32_t>> appended; // (sample rate, frame length)
        std::vector<std::uint32_t> kept; // frame lengths left, oldest first
    };
    // At 10 Hz the limit is 6000 frames.
    const std::vector<Case> cases {
        { "exactly at the limit", { { 10, 3000 }, { 10, 3000 } }, { 3000, 3000 } },
        { "one frame over drops the oldest", { { 10, 3000 }, { 10, 3000 }, { 10, 1 } }, { 3000, 1 } },
        { "drops as many as needed", { { 10, 1000 }, { 10, 1000 }, { 10, 1000 }, { 10, 5500 } }, { 5500 } },
        { "a buffer alone over the limit empties the window", { { 10, 2000 }, { 10, 7000 } }, {} },
        { "an empty buffer counts nothing", { { 10, 6000 }, { 10, 0 } }, { 6000, 0 } },
        { "the limit is truncated to whole frames", { { 10.9, 6540 } }, { 6540 } },
        { "one frame past the truncated limit", { { 10.9, 6541 } }, {} },
        { "the appended buffer's rate sets the limit", { { 10, 5000 }, { 5, 1000 } }, { 1000 } },
    };
    for (const Case& c : cases) {
        RescueWindow window;
        for (const auto& [rate, frames] : c.appended)
            window.append(silentBuffer(int16Planar(rate, 1), frames));
        std::vector<std::uint32_t> kept;
        std::int64_t sum = 0;
        for (const SharedAudioPCMBuffer& buffer : window.buffers()) {
            kept.push_back(buffer->frameLength());
            sum += buffer->frameLength();
        }
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(window.frameCount(), sum) << c.name;
    }
}

TEST(RescueWindow, keepsCaptureOrderAndTheBuffersThemselves)
{
    RescueWindow window;
    std::vector<SharedAudioPCMBuffer> appended;
    for (int i = 0; i < 5; ++i) {
        appended.push_back(silentBuffer(int16Planar(10, 1), 2000));
        window.append(appended.back());
    }
    ASSERT_EQ(window.buffers().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(window.buffers()[i], appended[i + 2]) << i;
}

TEST(RescueWindow, rescueFormatIsPlanarInt16ForFloatCapturesOtherwiseTheCaptureFormat)
{
    const AudioFormat floatStereo = AudioFormat::standard(48000, 2);
    EXPECT_EQ(RescueWindow::rescueFormat(floatStereo), int16Planar(48000, 2));
    const AudioFormat floatInterleaved
        = *AudioFormat::make(CommonFormat::float32, 44100, 1, ChannelLayout::interleaved);
    EXPECT_EQ(RescueWindow::rescueFormat(floatInterleaved), int16Planar(44100, 1));
    const AudioFormat int16Interleaved = *AudioFormat::make(CommonFormat::int16, 16000, 2, ChannelLayout::interleaved);
    EXPECT_EQ(RescueWindow::rescueFormat(int16Interleaved), int16Interleaved);
}

TEST(RescueWindow, rescueCopyScalesClampsAndTruncatesEveryChannel)
{
    const std::vector<std::pair<float, std::int16_t>> samples {
        { 1.0f, 32767 },
        { 1.5f, 32767 },
        { -1.5f, -32767 },
        { -1.0f, -32767 },
        { 0.99999f, 32766 },
        { 0.5f, 16383 },
        { -0.5f, -16383 },
        { 0.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 32767 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32767 },
    };
    const auto frames = static_cast<std::uint32_t>(samples.size());
    for (ChannelLayout layout : { ChannelLayout::planar, ChannelLayout::interleaved }) {
        const AudioFormat capture = *AudioFormat::make(CommonFormat::float32, 48000, 2, layout);
        auto buffer = AudioPCMBuffer::create(capture, frames + 3);
        buffer->setFrameLength(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The right channel carries the negated samples, so a swapped channel shows.
            const float left = samples[i].first;
            const float right = std::isnan(left) ? left : -left;
            if (layout == ChannelLayout::planar) {
                buffer->floatChannel(0)[i] = left;
                buffer->floatChannel(1)[i] = right;
            } else {
                buffer->interleavedFloat()[2 * i] = left;
                buffer->interleavedFloat()[2 * i + 1] = right;
            }
        }
        const SharedAudioPCMBuffer captured = std::move(buffer);
        const SharedAudioPCMBuffer copy = RescueWindow::rescueCopy(captured, RescueWindow::rescueFormat(capture));
        ASSERT_NE(copy, captured);
        EXPECT_EQ(copy->format(), int16Planar(48000, 2));
        EXPECT_EQ(copy->frameLength(), frames);
        EXPECT_EQ(copy->frameCapacity(), frames + 3);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float left = samples[i].first;
            EXPECT_EQ(copy->int16Channel(0)[i], samples[i].second) << left;
            const float right = std::isnan(left) ? left : -left;
            const std::int16_t expectedRight = std::isnan(right) || right >= 1.0f
                ? std::int16_t(32767)
                : static_cast<std::int16_t>(std::max(right, -1.0f) * 32767.0f);
            EXPECT_EQ(copy->int16Channel(1)[i], expectedRight) << right;
        }
    }
}

TEST(RescueWindow, rescueCopyKeepsTheCapturedBufferWhenNoCopyApplies)
{
    const SharedAudioPCMBuffer int16Buffer = silentBuffer(int16Planar(48000, 1), 10);
    EXPECT_EQ(RescueWindow::rescueCopy(int16Buffer, int16Planar(48000, 1)), int16Buffer);
    const SharedAudioPCMBuffer floatBuffer = silentBuffer(AudioFormat::standard(48000, 1), 10);
    // A float rescue format (the 16-bit one could not be made) keeps the capture as it is.
    EXPECT_EQ(RescueWindow::rescueCopy(floatBuffer, AudioFormat::standard(48000, 1)), floatBuffer);
    // A buffer whose channel count differs from the rescue format cannot be copied sample for sample.
    EXPECT_EQ(RescueWindow::rescueCopy(floatBuffer, int16Planar(48000, 2)), floatBuffer);
}

TEST(RescueWindow, rescueAudioNeedsAFormatAndBuffersAndSharesThem)
{
    RescueWindow window;
    EXPECT_FALSE(window.rescueAudio());
    window.setFormat(int16Planar(10, 1));
    EXPECT_FALSE(window.rescueAudio());

    const SharedAudioPCMBuffer buffer = silentBuffer(int16Planar(10, 1), 100);
    window.append(buffer);
    const auto rescue = window.rescueAudio();
    ASSERT_TRUE(rescue);
    EXPECT_EQ(rescue->format, int16Planar(10, 1));
    ASSERT_EQ(rescue->buffers.size(), 1u);
    EXPECT_EQ(rescue->buffers[0], buffer);
    EXPECT_EQ(window.buffers().size(), 1u);

    window.reset();
    EXPECT_TRUE(window.buffers().empty());
    EXPECT_EQ(window.frameCount(), 0);
    EXPECT_FALSE(window.format());
    EXPECT_FALSE(window.rescueAudio());
    // The rescue taken before outlives the window's reset.
    EXPECT_EQ(rescue->buffers[0]->frameLength(), 100u);
}
