#include "TavrinMac/Transcription/BatchOnStop.h"

#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/LinearResampler.h"
#include "Support/ChunkingTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Tavrin::Testing;
using TavrinMac::EngineError;
using TavrinMac::SpeechCheck;
using TavrinMac::TranscriptionResult;
using testing::ElementsAre;

namespace {

struct CheckRecord {
    std::optional<bool> answer;
    int calls = 0;
    std::vector<float> samples;
};

Platform::Async::Task<std::optional<bool>> answerCheck(
    std::shared_ptr<CheckRecord> record, std::span<const float> samples)
{
    ++record->calls;
    record->samples.assign(samples.begin(), samples.end());
    co_return record->answer;
}

struct BatchRig {
    Rig rig;
    std::shared_ptr<CheckRecord> check = std::make_shared<CheckRecord>();
    std::shared_ptr<Results> results;

    void start(double rate = 16000, std::uint32_t channels = 1)
    {
        results = rig.consume(startWithoutConsumer(rate, channels));
    }
    TavrinMac::TranscriptionResultStream startWithoutConsumer(double rate = 16000, std::uint32_t channels = 1)
    {
        auto output = Platform::Async::makeChannel<TranscriptionResult>();
        SpeechCheck speechCheck
            = [record = check](std::span<const float> samples) { return answerCheck(record, samples); };
        TavrinMac::runBatchOnStop(rig.loop, rig.background, std::move(output.sender),
            Platform::Audio::AudioFormat::standard(rate, channels), std::move(rig.capture.receiver), speechCheck,
            rig.engine, Platform::Locale::Locale("de_DE"));
        return std::move(output.receiver);
    }
};

} // namespace

TEST(BatchOnStop, theSpeechCheckDecidesWhetherTheWholeRecordingIsTranscribed)
{
    struct Case {
        const char* name;
        std::size_t frames;
        std::optional<bool> speech;
        std::function<std::string(std::size_t)> answer;
        int checks;
        int engineCalls;
        std::vector<TranscriptionResult> expected;
    };
    const auto fails = [](std::size_t) -> std::string { throw EngineError::transcriptionFailed(); };
    const std::vector<Case> cases {
        { "speech heard", 40000, true, nullptr, 1, 1, { finalResult("u1") } },
        { "no answer", 40000, std::nullopt, nullptr, 1, 1, { finalResult("u1") } },
        { "no speech", 40000, false, nullptr, 1, 0, {} },
        { "nothing captured", 0, true, nullptr, 0, 0, {} },
        { "empty text", 40000, true, [](std::size_t) { return std::string(); }, 1, 1, {} },
        { "engine fails", 40000, true, fails, 1, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchRig batch;
        batch.check->answer = c.speech;
        batch.rig.engine->answer = c.answer;
        batch.start();
        std::vector<float> audio(c.frames);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<float>(i % 100) / 100.0f;
        batch.rig.sendAll(captureBuffers(audio, 4096));
        EXPECT_EQ(batch.check->calls, 0); // nothing happens before capture ends
        batch.rig.stopCapture();

        EXPECT_EQ(batch.check->calls, c.checks);
        ASSERT_EQ(static_cast<int>(batch.rig.engine->calls.size()), c.engineCalls);
        if (c.engineCalls > 0) {
            EXPECT_EQ(batch.check->samples, audio);
            EXPECT_EQ(batch.rig.engine->calls[0].samples, audio);
            EXPECT_EQ(batch.rig.engine->calls[0].sampleRate, 16000);
            EXPECT_EQ(batch.rig.engine->calls[0].locale, "de_DE");
        }
        EXPECT_EQ(batch.results->received, c.expected);
        EXPECT_TRUE(batch.results->finished);
    }
}

TEST(BatchOnStop, gathersTheFirstChannelConvertedBufferByBuffer)
{
    BatchRig batch;
    batch.check->answer = true;
    batch.start(44100, 2);
    std::vector<float> expected;
    for (int b = 0; b < 5; ++b) {
        std::vector<float> samples(8192);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>((i * 7 + static_cast<std::size_t>(b)) % 64) / 64.0f;
        // The second channel differs: only the first one counts.
        batch.rig.send(floatBuffer(samples, 44100, 2, -1.0f));
        batch.rig.send(int16Buffer(8192, 44100));
        const std::vector<float> converted = TavrinMac::resampleLinear(std::span<const float>(samples), 44100, 16000);
        EXPECT_EQ(converted.size(), 2972u);
        expected.insert(expected.end(), converted.begin(), converted.end());
    }
    batch.rig.stopCapture();

    ASSERT_EQ(batch.rig.engine->calls.size(), 1u);
    EXPECT_EQ(batch.rig.engine->calls[0].samples, expected);
    EXPECT_THAT(batch.results->received, ElementsAre(finalResult("u1")));
}

TEST(BatchOnStop, aConsumerThatStopsListeningStopsTheWork)
{
    BatchRig batch;
    batch.check->answer = true;
    TavrinMac::TranscriptionResultStream output = batch.startWithoutConsumer();
    batch.rig.sendAll(captureBuffers(std::vector<float>(8000, 0.5f), 4000));
    output.cancel();
    batch.rig.pump();
    // Gathering stopped reading, which ended the capture stream it was reading.
    EXPECT_TRUE(batch.rig.capture.sender.isTerminated());
    batch.rig.stopCapture();
    EXPECT_EQ(batch.check->calls, 0);
    EXPECT_TRUE(batch.rig.engine->calls.empty());

    {
        // Gone after gathering has handed the recording to the main loop, before the check ran.
        BatchRig late;
        late.check->answer = true;
        TavrinMac::TranscriptionResultStream lateOutput = late.startWithoutConsumer();
        late.rig.sendAll(captureBuffers(std::vector<float>(8000, 0.5f), 4000));
        late.rig.capture.sender.finish();
        late.rig.background.runUntilIdle();
        lateOutput.cancel();
        late.rig.pump();
        EXPECT_EQ(late.check->calls, 0);
        EXPECT_TRUE(late.rig.engine->calls.empty());
    }
}
