// VentriqPipelineChunkingTest.cpp - the facade built from the tiny-random variant folder cuts a recording
// longer than its window at silences and returns each chunk's result on the recording's time line. A
// whole-network run over 35 s of audio: left out of the ThreadSanitizer run by name (Makefile).
#include "Ventriq/VentriqPipeline.h"

#include "Support/PumpedLoop.h"
#include "Support/TemporaryFolder.h"
#include "Ventriq/Audio/FailedChunkResult.h"
#include "Support/WhisperVariantFixture.h"

#include <gtest/gtest.h>

TEST(VentriqPipeline, aRecordingLongerThanTheWindowIsTranscribedInChunksAtItsSilences)
{
    Tavrin::Testing::TemporaryFolder root;
    const auto folder = root.path() / "openai_whisper-tiny-random";
    Tavrin::Testing::makeTinyRandomVariant(folder);
    // Four dictations back to back: 34.9 s with silences between the phrases.
    const auto dictation = Tavrin::Testing::dictationSamples();
    std::vector<float> recording;
    for (int copy = 0; copy < 4; ++copy)
        recording.insert(recording.end(), dictation.begin(), dictation.end());

    Ventriq::VentriqConfig config;
    config.model = "openai_whisper-tiny-random";
    config.modelFolder = folder.string();
    config.load = true;
    Tavrin::Testing::PumpedLoop loop;
    std::vector<std::shared_ptr<Ventriq::TranscriptionResult>> results;
    std::exception_ptr failure;
    bool done = false;
    auto run = [&]() -> Platform::Async::Task<void> {
        try {
            auto creating = Ventriq::Ventriq::create(config);
            std::shared_ptr<Ventriq::Ventriq> facade = co_await creating;
            Ventriq::DecodingOptions options({ .language = "en",
                .temperatureFallbackCount = 0,
                .withoutTimestamps = true,
                .chunkingStrategy = Ventriq::ChunkingStrategy::vad });
            auto transcribing = facade->transcribe(recording, options, {}, {});
            results = co_await transcribing;
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto handle = Platform::Async::startTask(loop, run());
    loop.pumpUntilDone([&] { return done; });

    ASSERT_FALSE(failure);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->seekTime(), 0.0f);
    // The second chunk starts in the second half of the first window, inside a pause.
    const float secondStart = results[1]->seekTime().value_or(-1);
    EXPECT_GT(secondStart, 15.0f);
    EXPECT_LE(secondStart, 30.0f);
    for (const auto& result : results)
        EXPECT_EQ(dynamic_cast<const Ventriq::FailedChunkResult*>(result.get()), nullptr);
    for (const auto& segment : results[1]->segments())
        EXPECT_GE(segment.start, secondStart);
}
