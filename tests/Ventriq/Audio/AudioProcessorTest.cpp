// AudioProcessorTest.cpp - audio files to 16 kHz mono: lengths, a sine through conversion, blocks that
// join without repeated audio, channel mixing, single-buffer conversion and the float copy.
#include "Ventriq/Audio/AudioProcessor.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/WorkerPool.h"
#include "Support/AsyncTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace fs = std::filesystem;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Tavrin::Testing::LogCapture;
using Ventriq::AudioProcessor;
using Ventriq::ChannelMode;

namespace {

// A 16-bit PCM WAV file whose channel c holds channels[c].
void writePcmWav(const fs::path& path, int sampleRate, const std::vector<std::vector<float>>& channels)
{
    Tavrin::Testing::WavFile wav { .sampleRate = sampleRate, .channels = int(channels.size()), .samples = {} };
    for (std::size_t frame = 0; frame < channels.front().size(); ++frame) {
        for (const auto& channel : channels)
            wav.samples.push_back(
                static_cast<std::int16_t>(std::lround(std::clamp(channel[frame], -1.0f, 1.0f) * 32767)));
    }
    Tavrin::Testing::writeWavFile(path, wav);
}

std::vector<float> sine(double frequency, double amplitude, int sampleRate, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(sampleRate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i]
            = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
    return samples;
}

// A planar float buffer holding `channels`.
std::shared_ptr<AudioPCMBuffer> bufferOf(double sampleRate, const std::vector<std::vector<float>>& channels)
{
    std::shared_ptr<AudioPCMBuffer> buffer
        = AudioPCMBuffer::create(AudioFormat::standard(sampleRate, static_cast<std::uint32_t>(channels.size())),
            static_cast<AudioPCMBuffer::FrameCount>(channels.front().size()));
    buffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(channels.front().size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), buffer->floatChannel(static_cast<std::uint32_t>(c)).begin());
    return buffer;
}

bool logged(const LogCapture& log, const std::string& text)
{
    const auto messages = log.messages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

} // namespace

TEST(AudioProcessor, filesOfEveryRateAndLayoutLoadToTheirSixteenKilohertzLength)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto stereo = folder.path() / "stereo-44k.wav";
    writePcmWav(stereo, 44100, { sine(1000, 0.5, 44100, 10), sine(1000, 0.5, 44100, 10) });
    EXPECT_EQ(AudioProcessor::loadAudioFile(stereo.string(), ChannelMode::sumChannels()).size(), 160000u);

    const auto wide = Tavrin::Testing::fixturePath("speech/dictation-48k-stereo.wav");
    const auto wideFrames = Tavrin::Testing::readWavFile(wide).frameCount();
    EXPECT_EQ(AudioProcessor::loadAudioFile(wide, ChannelMode::sumChannels()).size(), wideFrames / 3);

    // A 16 kHz mono file is read as it is, sample for sample.
    const auto plain = Tavrin::Testing::fixturePath("speech/dictation-16k.wav");
    const auto reference = Tavrin::Testing::readWavFile(plain).firstChannel();
    const auto samples = AudioProcessor::loadAudioFile(plain, ChannelMode::specificChannel(3));
    ASSERT_EQ(samples.size(), reference.size());
    for (std::size_t i = 0; i < samples.size(); i += 997)
        EXPECT_FLOAT_EQ(samples[i], reference[i] / 32768.0f) << i;

    // A range: [1 s, 2.5 s) of the 44.1 kHz file, and an empty one.
    EXPECT_EQ(AudioProcessor::loadAudioFile(stereo.string(), ChannelMode::sumChannels(), 1.0, 2.5).size(), 24000u);
    EXPECT_TRUE(AudioProcessor::loadAudioFile(stereo.string(), ChannelMode::sumChannels(), 2.0, 2.0).empty());
}

TEST(AudioProcessor, aSineKeepsItsLevelAndPitchThroughConversion)
{
    const struct {
        int sampleRate;
        int channels;
    } cases[] = { { 44100, 2 }, { 48000, 1 } };
    for (const auto& c : cases) {
        Tavrin::Testing::TemporaryFolder folder;
        const auto path = folder.path() / "sine.wav";
        writePcmWav(path, c.sampleRate,
            std::vector<std::vector<float>>(std::size_t(c.channels), sine(1000, 0.5, c.sampleRate, 10)));
        const auto samples = AudioProcessor::loadAudioFile(path.string(), ChannelMode::sumChannels());
        // The middle 8 s, away from the filter's edges.
        const std::span<const float> middle(samples.data() + 16000, 128000);
        double energy = 0;
        int crossings = 0;
        for (std::size_t i = 0; i < middle.size(); ++i) {
            energy += double(middle[i]) * middle[i];
            if (i > 0 && (middle[i - 1] < 0) != (middle[i] < 0))
                ++crossings;
        }
        const double amplitude = std::sqrt(2 * energy / double(middle.size()));
        EXPECT_NEAR(20 * std::log10(amplitude / 0.5), 0.0, 0.1) << c.sampleRate;
        EXPECT_NEAR(crossings / 2.0 / 8.0, 1000.0, 1.0) << c.sampleRate;
    }
}

TEST(AudioProcessor, blocksOfAFileJoinWithoutRepeatedOrMissingAudio)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto path = folder.path() / "sine-44k.wav";
    writePcmWav(path, 44100, { sine(440, 0.5, 44100, 10), sine(440, 0.25, 44100, 10) });
    LogCapture log;
    const auto whole = AudioProcessor::readAudioBuffer(path.string(), ChannelMode::sumChannels());
    log.clear();
    const auto blocks = AudioProcessor::readAudioBuffer(
        path.string(), ChannelMode::sumChannels(), 0.0, std::nullopt, AudioPCMBuffer::FrameCount(44100));
    EXPECT_TRUE(logged(log, "Resampling 0.00s - 1.00s"));
    EXPECT_TRUE(logged(log, "Resampling 9.00s - 10.00s"));
    ASSERT_EQ(blocks->frameLength(), whole->frameLength());
    const auto a = whole->floatChannel(0);
    const auto b = blocks->floatChannel(0);
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    EXPECT_LT(worst, 1e-4f);
}

// The float loader's pieces share one resampler: loaded in one-second pieces, a file gives what it gives
// in one piece, with no seam at the piece boundaries (a fresh filter per piece would start and flush at
// each). A range that starts inside the file keeps its length too.
TEST(AudioProcessor, theFloatLoadersPiecesJoinWithoutASeam)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto path = (folder.path() / "sine-44k.wav").string();
    writePcmWav(path, 44100, { sine(440, 0.5, 44100, 3.5) });
    struct Case {
        const char* name;
        double start;
    };
    for (const Case c : { Case { "whole file", 0.0 }, Case { "from 0.25 s", 0.25 } }) {
        SCOPED_TRACE(c.name);
        const auto whole = AudioProcessor::loadAudioFile(path, ChannelMode::sumChannels(), c.start);
        const auto pieces = AudioProcessor::loadAudioFile(path, ChannelMode::sumChannels(), c.start, std::nullopt, 1.0);
        ASSERT_EQ(pieces.size(), whole.size());
        EXPECT_EQ(whole.size(), static_cast<std::size_t>((3.5 - c.start) * 16000));
        float worst = 0;
        for (std::size_t i = 0; i < whole.size(); ++i)
            worst = std::max(worst, std::fabs(whole[i] - pieces[i]));
        EXPECT_LT(worst, 1e-4f);
    }
}

TEST(AudioProcessor, channelsAreMixedAsTheModeSays)
{
    const std::vector<float> left { 0.1f, -0.2f, 0.3f };
    const std::vector<float> right { 0.5f, 0.5f, -0.5f };
    const auto stereo = bufferOf(16000, { left, right });
    struct Case {
        const char* what;
        ChannelMode mode;
        std::vector<float> expected;
    };
    // Sums are scaled so that their peak is the loudest chosen channel's (0.5).
    const std::vector<Case> cases {
        { "channel 1", ChannelMode::specificChannel(1), right },
        { "an index past the channels", ChannelMode::specificChannel(7), left },
        { "only invalid indexes", ChannelMode::sumChannels(std::vector<std::int64_t> { 5 }), left },
        { "all channels", ChannelMode::sumChannels(), { 0.5f, 0.3f * 0.5f / 0.6f, -0.2f * 0.5f / 0.6f } },
        { "an empty list", ChannelMode::sumChannels(std::vector<std::int64_t> {}),
            { 0.5f, 0.3f * 0.5f / 0.6f, -0.2f * 0.5f / 0.6f } },
        { "channel 1 twice", ChannelMode::sumChannels(std::vector<std::int64_t> { 1, 1 }), right },
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.what);
        LogCapture log;
        const auto mono = AudioProcessor::mixToMono(stereo, scenario.mode);
        ASSERT_TRUE(mono);
        ASSERT_EQ(mono->format().channelCount(), 1u);
        const auto samples = mono->floatChannel(0);
        ASSERT_EQ(samples.size(), scenario.expected.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR(samples[i], scenario.expected[i], 1e-6f) << i;
        EXPECT_EQ(logged(log, "No valid channel indices provided, defaulting to first channel"),
            std::string(scenario.what) == "only invalid indexes");
    }
    const auto silent = AudioProcessor::mixToMono(bufferOf(16000, { { 0, 0 }, { 0, 0 } }), ChannelMode::sumChannels());
    EXPECT_EQ(silent->floatChannel(0)[0], 0.0f);
    const auto mono = bufferOf(16000, { left });
    EXPECT_EQ(AudioProcessor::mixToMono(mono, ChannelMode::sumChannels()), mono);
}

TEST(AudioProcessor, aSingleBufferConvertsToTheRoundedCapacity)
{
    struct Case {
        double rate;
        std::size_t frames;
        AudioPCMBuffer::FrameCount capacity;
        const char* rounding; // the debug line, or "" when the capacity is whole
    };
    const std::vector<Case> cases {
        { 48000, 1024, 341,
            "Rounding buffer frame capacity from 341.3333333333333 to 341.0 to better fit new sample rate" },
        { 44100, 4410, 1600, "" },
        { 48000, 1, 1, "Rounding buffer frame capacity from 0.3333333333333333 to 1.0 to better fit new sample rate" },
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.frames);
        LogCapture log;
        const auto input = bufferOf(scenario.rate, { std::vector<float>(scenario.frames, 0.25f) });
        const auto output = AudioProcessor::convertBuffer(*input, 16000, 1);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->frameCapacity(), scenario.capacity);
        EXPECT_LE(output->frameLength(), scenario.capacity);
        const auto messages = log.messages();
        const bool rounded = std::any_of(messages.begin(), messages.end(),
            [](const std::string& line) { return line.starts_with("Rounding buffer frame capacity"); });
        EXPECT_EQ(rounded, *scenario.rounding != '\0');
        if (rounded) {
            EXPECT_TRUE(logged(log, scenario.rounding));
        }
    }
}

TEST(AudioProcessor, theFloatCopyClearsTheSourceAndMissingFilesFailInTheirOwnPlace)
{
    auto buffer = bufferOf(16000, { std::vector<float>(2500, 0.5f) });
    const auto samples = AudioProcessor::floatSamples(*buffer, 1024);
    EXPECT_EQ(samples, std::vector<float>(2500, 0.5f));
    const auto source = buffer->floatChannel(0);
    EXPECT_TRUE(std::all_of(source.begin(), source.end(), [](float sample) { return sample == 0.0f; }));

    const auto present = Tavrin::Testing::fixturePath("speech/dictation-16k.wav");
    const std::string missing = "/nonexistent/file.wav";
    Platform::Async::WorkerPool pool(2, "audio-load");
    const auto results
        = AudioProcessor::loadAudioFiles({ present, missing, present }, ChannelMode::sumChannels(), pool);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(std::get<std::vector<float>>(results[0]).empty());
    EXPECT_EQ(std::get<std::vector<float>>(results[2]), std::get<std::vector<float>>(results[0]));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(results[1]));
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error.kind(), Ventriq::WhisperError::Kind::loadAudioFailed);
        EXPECT_EQ(std::string(error.what()), "Resource path does not exist " + missing);
    }
}

TEST(AudioProcessor, theWholeFileLoadsInATaskOffTheLoopAndMissingFilesFailThere)
{
    Tavrin::Testing::TemporaryFolder folder;
    const fs::path stereo = folder.path() / "stereo-44k.wav";
    writePcmWav(stereo, 44100, { sine(440, 0.25, 44100, 1.0), sine(440, 0.25, 44100, 1.0) });

    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    auto loading = Tavrin::Testing::startCapturing(loop, AudioProcessor::loadAudioBufferInTask(queue, stereo.string()));
    loop.runUntilIdle();
    EXPECT_FALSE(loading.outcome->done) << "the file is read on the queue, not on the loop";
    Tavrin::Testing::runToEnd(loop, queue, loading);
    ASSERT_TRUE(loading.outcome->done);
    ASSERT_FALSE(loading.outcome->error);
    const auto& buffer = **loading.outcome->value;
    EXPECT_EQ(buffer.format().channelCount(), 1u);
    EXPECT_EQ(buffer.format().sampleRate(), 16000.0);
    EXPECT_EQ(buffer.frameLength(), 16000u);
    const auto direct = AudioProcessor::readAudioBuffer(stereo.string(), ChannelMode::sumChannels());
    ASSERT_EQ(direct->frameLength(), buffer.frameLength());
    EXPECT_TRUE(std::ranges::equal(direct->floatChannel(0), buffer.floatChannel(0)))
        << "the same as reading the whole file with every channel summed";

    auto missing
        = Tavrin::Testing::startCapturing(loop, AudioProcessor::loadAudioBufferInTask(queue, "/nonexistent/a.wav"));
    Tavrin::Testing::runToEnd(loop, queue, missing);
    ASSERT_TRUE(missing.outcome->error);
    try {
        std::rethrow_exception(missing.outcome->error);
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(std::string(error.what()), "Resource path does not exist /nonexistent/a.wav");
    }
}
