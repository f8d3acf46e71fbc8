// AudioConverterTest.cpp - rate, channel and sample-type conversion, and the capture capacity rule.
#include "Platform/Audio/AudioConverter.h"

#include "Support/WavTestFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace Platform::Audio;
using namespace Tavrin::Testing;

namespace {

// Runs every slice through the converter and gathers channel `channel` of the output.
std::vector<float> convertAll(AudioConverter& converter, const std::vector<std::unique_ptr<AudioPCMBuffer>>& slices,
    std::uint32_t channel, std::vector<std::vector<float>>* allChannels = nullptr)
{
    // One converter serves all slices in order, so what it retains from one slice carries into the
    // next, as in a continuous capture. Each output is sized by the capacity rule; the result is
    // dereferenced unchecked, so both sample rates must be valid.
    std::vector<float> gathered;
    const AudioFormat& out = converter.outputFormat();
    if (allChannels)
        allChannels->assign(out.channelCount(), {});
    for (const auto& slice : slices) {
        auto capacity = AudioConverter::captureOutputCapacity(
            slice->format().sampleRate(), out.sampleRate(), slice->frameLength());
        auto output = AudioPCMBuffer::create(out, *capacity);
        converter.convert(*slice, *output);
        auto samples = output->floatChannel(channel);
        gathered.insert(gathered.end(), samples.begin(), samples.end());
        if (allChannels)
            for (std::uint32_t c = 0; c < out.channelCount(); ++c) {
                auto data = output->floatChannel(c);
                (*allChannels)[c].insert((*allChannels)[c].end(), data.begin(), data.end());
            }
    }
    return gathered;
}

// The best normalised correlation of `actual` against `expected` over lags in [-maxLag, maxLag].
double bestCorrelation(const std::vector<float>& expected, const std::vector<float>& actual, int maxLag)
{
    // Dividing by the energy of both signals makes the score independent of volume: 1 is a perfect
    // match and an inverted copy scores negative. If no lag has overlapping samples with energy on
    // both sides, the result stays at -1.
    double best = -1;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double dot = 0, ee = 0, aa = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // A positive lag compares expected sample i with actual sample i + lag, which matches
            // output that arrives late. Pairs outside the actual signal are skipped and add to
            // none of the sums, so the edges do not lower the score.
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(actual.size()))
                continue;
            dot += double(expected[i]) * actual[j];
            ee += double(expected[i]) * expected[i];
            aa += double(actual[j]) * actual[j];
        }
        if (ee > 0 && aa > 0)
            best = std::max(best, dot / std::sqrt(ee * aa));
    }
    return best;
}

std::vector<float> channel(const AudioPCMBuffer& buffer, std::uint32_t index)
{
    auto data = buffer.floatChannel(index);
    return { data.begin(), data.end() };
}

} // namespace

TEST(AudioConverter, captureCapacityIsTheRateRatioTimesTheLengthPlusHeadroom)
{
    struct Case {
        double from, to;
        AudioPCMBuffer::FrameCount frames;
        std::optional<AudioPCMBuffer::FrameCount> capacity;
    };
    // The capacity is frames * to / from, plus 1024, cut to a whole number. For 4096 frames from
    // 44100 to 48000 that is 4458.2 + 1024, giving 5482; zero frames still get the 1024. A zero
    // rate, or a result too large for the 32-bit frame count, yields no value.
    const Case cases[] = {
        { 44100, 48000, 4096, 5482 },
        { 48000, 48000, 8192, 9216 },
        { 48000, 16000, 8192, 3754 },
        { 48000, 16000, 0, 1024 },
        { 0, 48000, 4096, std::nullopt },
        { 48000, 0, 4096, std::nullopt },
        { 1, 192000, 0xFFFFFFFFu, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " x " << c.frames);
        EXPECT_EQ(AudioConverter::captureOutputCapacity(c.from, c.to, c.frames), c.capacity);
    }
}

TEST(AudioConverter, turnsStereo48kSpeechInto16kMonoAndBack)
{
    auto stereo = readWavBuffer(fixturePath("speech/dictation-48k-stereo.wav"));
    auto reference = readWavBuffer(fixturePath("speech/dictation-16k.wav"));
    const AudioFormat mono16k = AudioFormat::standard(16000, 1);
    auto down = AudioConverter::create(stereo->format(), mono16k);
    ASSERT_TRUE(down);
    // The 160 frames of tolerance are 10 ms at 16 kHz. The correlation search of 32 samples is 2
    // ms, and the 96 used at 48 kHz on the way back is the same 2 ms.
    const auto mono = convertAll(*down, sliceBuffer(*stereo, 8192), 0);
    // Filter latency keeps a few milliseconds inside the converter (it never flushes).
    EXPECT_NEAR(static_cast<double>(mono.size()), reference->frameLength(), 160);
    EXPECT_GT(bestCorrelation(channel(*reference, 0), mono, 32), 0.98);

    auto monoBuffer = AudioPCMBuffer::create(mono16k, static_cast<AudioPCMBuffer::FrameCount>(mono.size()));
    // The length goes first because the channel view covers the current frame length, and a new
    // buffer has length 0.
    monoBuffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(mono.size()));
    std::copy(mono.begin(), mono.end(), monoBuffer->floatChannel(0).begin());
    auto up = AudioConverter::create(mono16k, stereo->format());
    ASSERT_TRUE(up);
    std::vector<std::vector<float>> channels;
    convertAll(*up, sliceBuffer(*monoBuffer, 4096), 0, &channels);
    EXPECT_EQ(channels[0], channels[1]); // a mono source fills both channels
    EXPECT_GT(bestCorrelation(channel(*stereo, 0), channels[0], 96), 0.98);
}

// The input is a ramp in which each sample equals its frame number, so a lost, repeated or
// reordered frame shows up in the values at the ends of each output.
TEST(AudioConverter, keepsFramesThatDoNotFitForTheNextCall)
{
    const AudioFormat format = AudioFormat::standard(16000, 1);
    auto converter = AudioConverter::create(format, format);
    auto input = AudioPCMBuffer::create(format, 100);
    input->setFrameLength(100);
    std::iota(input->floatChannel(0).begin(), input->floatChannel(0).end(), 0.0f);
    auto output = AudioPCMBuffer::create(format, 60);
    converter->convert(*input, *output);
    ASSERT_EQ(output->frameLength(), 60u);
    EXPECT_EQ(output->floatChannel(0)[59], 59.0f);
    auto empty = AudioPCMBuffer::create(format, 0);
    // An empty input adds nothing, so this call just hands over what was kept: frames 60 to 99.
    // The output's length is replaced by 40 and not added to the earlier 60.
    converter->convert(*empty, *output);
    ASSERT_EQ(output->frameLength(), 40u);
    EXPECT_EQ(output->floatChannel(0)[0], 60.0f);
    EXPECT_EQ(output->floatChannel(0)[39], 99.0f);
}

TEST(AudioConverter, mapsSampleTypesLayoutsAndChannelsAtTheSameRate)
{
    // Interleaved 16-bit, three channels -> float planar stereo: the third channel is left out.
    const auto in = *AudioFormat::make(CommonFormat::int16, 48000, 3, ChannelLayout::interleaved);
    const auto out = AudioFormat::standard(48000, 2);
    auto converter = AudioConverter::create(in, out);
    auto input = AudioPCMBuffer::create(in, 2);
    input->setFrameLength(2);
    // Two frames of three samples each: (16384, -16384, 1000) and (-32768, 0, 1000). Divided by
    // 32768 they give 0.5 and -1.0 on the left, -0.5 and 0.0 on the right; the 1000s must not
    // appear anywhere.
    const std::int16_t samples[] = { 16384, -16384, 1000, -32768, 0, 1000 };
    std::copy(std::begin(samples), std::end(samples), input->interleavedInt16().begin());
    auto output = AudioPCMBuffer::create(out, 2);
    converter->convert(*input, *output);
    ASSERT_EQ(output->frameLength(), 2u);
    EXPECT_EQ(channel(*output, 0), (std::vector<float> { 0.5f, -1.0f }));
    EXPECT_EQ(channel(*output, 1), (std::vector<float> { -0.5f, 0.0f }));

    // And back to 16-bit interleaved with four channels: the extra two are silent; out-of-range
    // and NaN samples are limited.
    const auto wide = *AudioFormat::make(CommonFormat::int16, 48000, 4, ChannelLayout::interleaved);
    auto back = AudioConverter::create(out, wide);
    // The earlier output becomes the input here, with two samples spoiled: the first left sample
    // is above full scale and the second right sample is not a number.
    output->floatChannel(0)[0] = 1.5f;
    output->floatChannel(1)[1] = std::numeric_limits<float>::quiet_NaN();
    auto result = AudioPCMBuffer::create(wide, 2);
    back->convert(*output, *result);
    const auto data = result->interleavedInt16();
    // Frame by frame: 1.5 is limited to 32767, -0.5 becomes -16384, -1.0 becomes -32767, and NaN
    // becomes 0. The lower end is not restored exactly, since that -1.0 was read from -32768. The
    // last two values of each frame are the silent extra channels.
    EXPECT_EQ(std::vector<std::int16_t>(data.begin(), data.end()),
        (std::vector<std::int16_t> { 32767, -16384, 0, 0, -32767, 0, 0, 0 }));
}

// Each wrong buffer differs from the expected format in its sample rate alone. The inputs have a
// frame length of zero, so the format check applies even when there is nothing to convert.
TEST(AudioConverter, rejectsBuffersOfAnotherFormat)
{
    auto converter = AudioConverter::create(AudioFormat::standard(48000, 2), AudioFormat::standard(16000, 1));
    auto wrongInput = AudioPCMBuffer::create(AudioFormat::standard(44100, 2), 16);
    auto output = AudioPCMBuffer::create(AudioFormat::standard(16000, 1), 1040);
    EXPECT_THROW(converter->convert(*wrongInput, *output), AudioConverterError);
    auto input = AudioPCMBuffer::create(AudioFormat::standard(48000, 2), 16);
    auto wrongOutput = AudioPCMBuffer::create(AudioFormat::standard(48000, 1), 1040);
    EXPECT_THROW(converter->convert(*input, *wrongOutput), AudioConverterError);
}
