#include "TavrinMac/Transcription/VADChunkedTranscriber.h"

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
using TavrinMac::TranscriptionResult;
using TavrinMac::VADChunkedTranscriber;
using testing::ElementsAre;

namespace {

// Chunks are 512 samples, 0.032 s. Silence scores 0.1, speech 0.9; an utterance of 20 speech chunks is
// reported as started on its 8th chunk and as ended on the 4th chunk of the silence after it.
constexpr float silence = 0.1f;
constexpr float speech = 0.9f;
// Capture buffers of 0.1 s: they do not line up with the chunks.
constexpr std::size_t bufferFrames = 1600;

struct Chunker {
    Rig rig;
    std::shared_ptr<ProbeVADProvider> vad = std::make_shared<ProbeVADProvider>();
    std::shared_ptr<VADChunkedTranscriber> transcriber;
    std::shared_ptr<Results> results;

    explicit Chunker(std::optional<bool> paragraphBreaks = std::nullopt)
    {
        if (paragraphBreaks)
            rig.preferences.setFlag("paragraphBreaksEnabled", *paragraphBreaks);
        transcriber = std::make_shared<VADChunkedTranscriber>(rig.loop, rig.engine, vad, rig.preferences);
    }
    void start(double rate = 16000, std::uint32_t channels = 1)
    {
        results = rig.consume(transcriber->transcribe(std::move(rig.capture.receiver),
            Platform::Audio::AudioFormat::standard(rate, channels), Platform::Locale::Locale("en_US")));
    }
    // Starts, sends `samples` as capture buffers and stops.
    void dictate(const std::vector<float>& samples)
    {
        start();
        rig.sendAll(captureBuffers(samples, bufferFrames));
        rig.stopCapture();
    }
};

std::vector<float> slice(const std::vector<float>& samples, std::size_t from, std::size_t count)
{
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
        samples.begin() + static_cast<std::ptrdiff_t>(from + count));
}

} // namespace

TEST(VADChunkedTranscriber, joinsUtterancesWithABlankLineAfterAPauseOfAtLeastOnePointFourSeconds)
{
    struct Case {
        const char* name;
        int pauseChunks;
        std::optional<bool> paragraphBreaks;
        const char* separator;
    };
    const std::vector<Case> cases {
        { "2.016 s, preference absent", 63, std::nullopt, "\n\n" },
        { "2.016 s, preference on", 63, true, "\n\n" },
        { "2.016 s, preference off", 63, false, " " },
        { "0.992 s", 31, true, " " },
        { "1.408 s", 44, true, "\n\n" },
        { "1.376 s", 43, true, " " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chunker chunker(c.paragraphBreaks);
        const std::vector<float> audio
            = chunks({ { silence, 10 }, { speech, 20 }, { silence, c.pauseChunks }, { speech, 20 }, { silence, 10 } });
        chunker.dictate(audio);

        const std::string joined = std::string("u1") + c.separator + "u2";
        EXPECT_THAT(
            chunker.results->received, ElementsAre(partialResult("u1"), partialResult(joined), finalResult(joined)));
        EXPECT_TRUE(chunker.results->finished);
        // Trailing silence after the last cut is not transcribed.
        ASSERT_EQ(chunker.rig.engine->calls.size(), 2u);
        // The first end is reported on chunk 33, which ends at sample 17,408, inside the buffer ending at
        // 17,600: the cut takes whole buffers, from the start of the recording, nothing added or removed.
        const auto& calls = chunker.rig.engine->calls;
        EXPECT_EQ(calls[0].samples, slice(audio, 0, 17600));
        const std::size_t secondEnd = (53 + static_cast<std::size_t>(c.pauseChunks) + 1) * 512;
        const std::size_t secondCut = (secondEnd + bufferFrames - 1) / bufferFrames * bufferFrames;
        EXPECT_EQ(calls[1].samples, slice(audio, 17600, secondCut - 17600));
        EXPECT_EQ(calls[0].sampleRate, 16000);
        EXPECT_EQ(calls[0].locale, "en_US");
        EXPECT_EQ(chunker.vad->resets, 1);
    }
}

TEST(VADChunkedTranscriber, aLostMiddleUtteranceLeavesNoTraceAndItsPauseCarriesOver)
{
    struct Case {
        const char* name;
        std::function<std::string(std::size_t)> answer;
    };
    const std::vector<Case> cases {
        { "engine fails",
            [](std::size_t index) -> std::string {
                if (index == 1)
                    throw EngineError::transcriptionFailed();
                return "u" + std::to_string(index + 1);
            } },
        { "empty text",
            [](std::size_t index) -> std::string { return index == 1 ? "" : "u" + std::to_string(index + 1); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chunker chunker(true);
        chunker.rig.engine->answer = c.answer;
        // Pauses of 0.992 s and 0.512 s: each alone gives a space, together 1.504 s.
        chunker.dictate(chunks({ { silence, 10 }, { speech, 20 }, { silence, 31 }, { speech, 20 }, { silence, 16 },
            { speech, 20 }, { silence, 10 } }));

        EXPECT_EQ(chunker.rig.engine->calls.size(), 3u);
        EXPECT_THAT(chunker.results->received,
            ElementsAre(partialResult("u1"), partialResult("u1\n\nu3"), finalResult("u1\n\nu3")));
        EXPECT_TRUE(chunker.results->finished);
    }
}

TEST(VADChunkedTranscriber, speechStillOpenWhenCaptureEndsIsTheLastUtterance)
{
    struct Case {
        const char* name;
        std::vector<float> tail;
        bool lastFails;
        std::vector<TranscriptionResult> expected;
    };
    const std::vector<Case> cases {
        { "in speech", chunks({ { speech, 20 } }), false, { partialResult("u1"), finalResult("u1 u2") } },
        { "in a pending silence", chunks({ { speech, 20 }, { silence, 2 } }), false,
            { partialResult("u1"), finalResult("u1 u2") } },
        { "last utterance fails", chunks({ { speech, 20 } }), true, { partialResult("u1"), finalResult("u1") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chunker chunker(true);
        if (c.lastFails)
            chunker.rig.engine->answer = [](std::size_t index) -> std::string {
                if (index == 1)
                    throw EngineError::transcriptionTimeout();
                return "u1";
            };
        std::vector<float> audio = chunks({ { silence, 10 }, { speech, 20 }, { silence, 31 } });
        const std::size_t firstCut = 17600;
        audio.insert(audio.end(), c.tail.begin(), c.tail.end());
        chunker.dictate(audio);

        EXPECT_EQ(chunker.results->received, c.expected);
        EXPECT_TRUE(chunker.results->finished);
        ASSERT_EQ(chunker.rig.engine->calls.size(), 2u);
        // Everything after the first cut, up to the last captured sample.
        EXPECT_EQ(chunker.rig.engine->calls[1].samples, slice(audio, firstCut, audio.size() - firstCut));
    }
}

TEST(VADChunkedTranscriber, aRecordingWithoutReportedSpeechGivesNoResultAndNoEngineCall)
{
    struct Case {
        const char* name;
        std::vector<Platform::Audio::SharedAudioPCMBuffer> buffers;
    };
    const std::vector<Case> cases {
        { "silence", captureBuffers(chunks({ { silence, 100 } }), bufferFrames) },
        // 7 chunks: 0.224 s, short of the 0.25 s a speech start needs, also after the flush.
        { "a short blip", captureBuffers(chunks({ { silence, 10 }, { speech, 7 }, { silence, 10 } }), bufferFrames) },
        { "nothing captured", {} },
        // Buffers without float samples, or without frames, are skipped.
        { "no usable buffers", { int16Buffer(1600), floatBuffer(std::vector<float>()) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chunker chunker;
        chunker.start();
        chunker.rig.sendAll(c.buffers);
        chunker.rig.stopCapture();

        EXPECT_TRUE(chunker.results->received.empty());
        EXPECT_TRUE(chunker.results->finished);
        EXPECT_TRUE(chunker.rig.engine->calls.empty());
    }
}

TEST(VADChunkedTranscriber, transcribesUtterancesOneAtATimeInOrderWhileCaptureGoesOn)
{
    Chunker chunker(false);
    chunker.rig.engine->hold = true;
    const std::vector<float> audio = chunks({ { silence, 10 }, { speech, 20 }, { silence, 20 }, { speech, 20 },
        { silence, 20 }, { speech, 20 }, { silence, 40 } });
    const auto buffers = captureBuffers(audio, bufferFrames);
    chunker.start();

    // Up to the buffer in which the first end is reported (chunk 33, buffer 11).
    for (int i = 0; i < 11; ++i)
        chunker.rig.send(buffers[static_cast<std::size_t>(i)]);
    auto& engine = *chunker.rig.engine;
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].buffersSentBefore, 11);

    // The second utterance ends while the first is still being recognised: its buffers wait.
    for (std::size_t i = 11; i < 30; ++i)
        chunker.rig.send(buffers[i]);
    EXPECT_EQ(engine.calls.size(), 1u);
    engine.held[0].complete("first");
    chunker.rig.pump();
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_THAT(chunker.results->received, ElementsAre(partialResult("first")));

    engine.held[1].complete("second");
    chunker.rig.pump();
    // The third end is reported on chunk 113, in buffer 37, long before capture stops.
    for (std::size_t i = 30; i < buffers.size(); ++i)
        chunker.rig.send(buffers[i]);
    ASSERT_EQ(engine.calls.size(), 3u);
    EXPECT_EQ(engine.calls[2].buffersSentBefore, 37);
    chunker.rig.stopCapture();
    EXPECT_FALSE(chunker.results->finished); // the last utterance is still being recognised
    engine.held[2].complete("third");
    chunker.rig.pump();

    EXPECT_EQ(engine.mostActiveAtOnce, 1);
    EXPECT_THAT(chunker.results->received,
        ElementsAre(partialResult("first"), partialResult("first second"), partialResult("first second third"),
            finalResult("first second third")));
    EXPECT_TRUE(chunker.results->finished);
}

TEST(VADChunkedTranscriber, takesTheFirstChannelAt16kHz)
{
    Chunker chunker;
    // 48 kHz stereo whose second channel is silent: a down-mix would halve the speech to 0.45.
    const std::vector<float> audio16k = chunks({ { silence, 10 }, { speech, 20 }, { silence, 10 } });
    std::vector<float> audio48k;
    for (float sample : audio16k)
        audio48k.insert(audio48k.end(), 3, sample);
    chunker.start(48000, 2);
    for (std::size_t start = 0; start < audio48k.size(); start += 4800) {
        const std::size_t count = std::min<std::size_t>(4800, audio48k.size() - start);
        chunker.rig.send(floatBuffer(std::span<const float>(audio48k).subspan(start, count), 48000, 2, 0.0f));
        chunker.rig.send(int16Buffer(4800, 48000)); // skipped
    }
    chunker.rig.stopCapture();

    ASSERT_EQ(chunker.rig.engine->calls.size(), 1u);
    const auto& call = chunker.rig.engine->calls[0];
    EXPECT_EQ(call.sampleRate, 16000);
    // Every buffer converts to 1,600 samples; the cut takes the 11 buffers up to the reported end.
    std::vector<float> expected;
    for (std::size_t start = 0; start < 11 * 4800; start += 4800) {
        const std::vector<float> converted
            = TavrinMac::resampleLinear(std::span<const float>(audio48k).subspan(start, 4800), 48000, 16000);
        expected.insert(expected.end(), converted.begin(), converted.end());
    }
    EXPECT_EQ(call.samples, expected);
    EXPECT_THAT(chunker.results->received, ElementsAre(partialResult("u1"), finalResult("u1")));
}

TEST(VADChunkedTranscriber, aDetectorThatFailsOnEveryChunkLeadsToTheWholeRecordingBeingTranscribed)
{
    for (auto failure : { ProbeVADProvider::Failure::throws, ProbeVADProvider::Failure::answersZero }) {
        SCOPED_TRACE(failure == ProbeVADProvider::Failure::throws ? "throws" : "answers 0");
        Chunker chunker;
        chunker.vad->fail = failure;
        const std::vector<float> audio
            = chunks({ { silence, 10 }, { speech, 20 }, { silence, 31 }, { speech, 20 }, { silence, 10 } });
        chunker.dictate(audio);

        ASSERT_EQ(chunker.rig.engine->calls.size(), 1u);
        EXPECT_EQ(chunker.rig.engine->calls[0].samples, audio);
        EXPECT_THAT(chunker.results->received, ElementsAre(finalResult("u1")));
        EXPECT_TRUE(chunker.results->finished);
    }
}

TEST(VADChunkedTranscriber, aDetectorThatWorksOnSomeChunksStillDropsSilence)
{
    Chunker chunker;
    // Only the first chunk fails (scores 0); the silence after it is heard as silence.
    std::vector<float> audio = chunks({ { 0.0f, 1 }, { silence, 60 } });
    chunker.dictate(audio);

    EXPECT_TRUE(chunker.rig.engine->calls.empty());
    EXPECT_TRUE(chunker.results->received.empty());
    EXPECT_TRUE(chunker.results->finished);
}

TEST(VADChunkedTranscriber, theRunKeepsTheTranscriberOnceItHasBegun)
{
    const std::vector<float> audio = chunks({ { silence, 10 }, { speech, 20 } });
    {
        // Let go of before the run began: the stream just ends.
        Chunker chunker;
        auto stream = chunker.transcriber->transcribe(std::move(chunker.rig.capture.receiver),
            Platform::Audio::AudioFormat::standard(16000, 1), Platform::Locale::Locale("en_US"));
        chunker.transcriber.reset();
        chunker.results = chunker.rig.consume(std::move(stream));
        EXPECT_TRUE(chunker.results->finished);
        EXPECT_TRUE(chunker.results->received.empty());
    }
    {
        // Let go of at stop, during the run: the last utterance is still transcribed.
        Chunker chunker;
        chunker.start();
        std::weak_ptr<VADChunkedTranscriber> weak = chunker.transcriber;
        chunker.transcriber.reset();
        chunker.rig.sendAll(captureBuffers(audio, bufferFrames));
        chunker.rig.stopCapture();
        EXPECT_THAT(chunker.results->received, ElementsAre(finalResult("u1")));
        EXPECT_TRUE(weak.expired());
    }
}
