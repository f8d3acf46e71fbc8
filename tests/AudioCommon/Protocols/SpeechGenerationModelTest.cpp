/*
 * Tests how generateStream turns a one-shot generate coroutine into a stream of audio chunks. A
 * scripted speaker returns fixed samples or throws, and a drain coroutine collects what the stream
 * delivers. Both run on a ManualLoop, so nothing proceeds until runUntilIdle is called and the
 * test can look at the state in between.
 */
#include "AudioCommon/Protocols/SpeechGenerationModel.h"

#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace AudioCommon;
using Platform::Async::ManualLoop;
using Platform::Async::Task;

namespace {

class ScriptedSpeaker : public SpeechGenerationModel {
public:
    int sampleRate() const override { return rate; }
    Task<std::vector<float>> generate(std::string text, std::string language) override
    {
        requests.emplace_back(text, language);
        // The co_return below makes this body a coroutine, so the exception goes to the task's
        // promise instead of leaving the generate call directly. The request has already been
        // recorded by then.
        if (fail)
            throw std::runtime_error("voice missing");
        co_return std::vector<float> { 0.25f, -0.5f, 0.75f };
    }
    std::vector<std::string> supportedLanguages() const override { return { "en" }; }

    int rate = 24000;
    bool fail = false;
    std::vector<std::pair<std::string, std::string>> requests;
};

struct Drained {
    std::vector<AudioChunk> chunks;
    std::string error;
    bool ended = false;
};

// The coroutine keeps references to both arguments, so the stream and the result must outlive the
// run of the loop.
Task<void> drain(AudioChunkStream& stream, Drained& drained)
{
    try {
        while (true) {
            // An empty optional marks the normal end of the stream; a failed generation is
            // rethrown from this await instead.
            std::optional<AudioChunk> chunk = co_await stream.next();
            if (!chunk)
                break;
            drained.chunks.push_back(std::move(*chunk));
        }
    } catch (const std::exception& error) {
        drained.error = error.what();
    }
    // Reached after a normal end and after a caught error alike, so a false value means the task
    // is still suspended.
    drained.ended = true;
}

} // namespace

TEST(SpeechGenerationModel, generateStreamYieldsOneFinalChunkAtTheRateReadWhenCalled)
{
    ManualLoop loop;
    auto speaker = std::make_shared<ScriptedSpeaker>();
    AudioChunkStream stream = generateStream(speaker, loop, "hello", "en");
    speaker->rate = 8000; // read before returning, so this does not count
    EXPECT_TRUE(speaker->requests.empty()) << "generation starts in a task of its own";

    Drained drained;
    Platform::Async::startTask(loop, drain(stream, drained));
    loop.runUntilIdle();
    ASSERT_TRUE(drained.ended);
    EXPECT_EQ(speaker->requests, (std::vector<std::pair<std::string, std::string>> { { "hello", "en" } }));
    ASSERT_EQ(drained.chunks.size(), 1u);
    const AudioChunk& chunk = drained.chunks[0];
    EXPECT_EQ(chunk.samples, (std::vector<float> { 0.25f, -0.5f, 0.75f }));
    // The rate was lowered to 8000 after the call, so 24000 shows that the stream kept the earlier
    // value.
    EXPECT_EQ(chunk.sampleRate, 24000);
    EXPECT_EQ(chunk.frameIndex, 0);
    EXPECT_TRUE(chunk.isFinal);
    EXPECT_FALSE(chunk.elapsedTime.has_value());
    EXPECT_TRUE(chunk.textTokens.empty());
    EXPECT_TRUE(drained.error.empty());
}

TEST(SpeechGenerationModel, generateStreamOfAFailingGenerationEndsWithItsErrorAndNoChunk)
{
    ManualLoop loop;
    auto speaker = std::make_shared<ScriptedSpeaker>();
    speaker->fail = true;
    AudioChunkStream stream = generateStream(speaker, loop, "hello", "en");
    Drained drained;
    Platform::Async::startTask(loop, drain(stream, drained));
    loop.runUntilIdle();
    ASSERT_TRUE(drained.ended);
    EXPECT_TRUE(drained.chunks.empty());
    EXPECT_EQ(drained.error, "voice missing");
}
