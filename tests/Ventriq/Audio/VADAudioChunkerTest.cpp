// VADAudioChunkerTest.cpp - chunks of long audio cut at silences, and chunk results moved onto the
// whole recording's time line.
#include "Ventriq/Audio/VADAudioChunker.h"

#include "Support/LogCapture.h"
#include "Ventriq/Audio/EnergyVAD.h"
#include "Ventriq/Audio/FailedChunkResult.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using Ventriq::AudioChunk;
using Ventriq::DecodingOptions;
using Ventriq::TranscriptionResult;
using Ventriq::TranscriptionSegment;
using Ventriq::VADAudioChunker;

namespace {

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Voice everywhere except in the given sample ranges.
std::vector<float> speechWithSilences(std::size_t count, const Spans& silences)
{
    std::vector<float> samples(count, 0.5f);
    for (const auto& [start, end] : silences)
        std::fill(samples.begin() + start, samples.begin() + end, 0.0f);
    return samples;
}

Spans spansOf(const std::vector<AudioChunk>& chunks)
{
    Spans spans;
    for (const auto& chunk : chunks)
        spans.emplace_back(chunk.seekOffsetIndex, chunk.seekOffsetIndex + std::ssize(chunk.audioSamples));
    return spans;
}

// The default detector, counting its calls.
class CountingVAD final : public Ventriq::VoiceActivityDetector {
public:
    CountingVAD()
        : VoiceActivityDetector(16000, 1600, 0)
    {
    }
    std::vector<bool> voiceActivity(std::span<const float> samples) const override
    {
        ++calls;
        return m_energy->voiceActivity(samples);
    }
    mutable std::atomic<int> calls = 0;

private:
    std::shared_ptr<Ventriq::EnergyVAD> m_energy = Ventriq::EnergyVAD::makeDefault();
};

DecodingOptions clippedAt(std::vector<float> clipTimestamps)
{
    DecodingOptions options;
    options.clipTimestamps = std::move(clipTimestamps);
    return options;
}

} // namespace

TEST(VADAudioChunker, audioThatFitsIsOneChunkWithoutAskingTheDetector)
{
    auto vad = std::make_shared<CountingVAD>();
    VADAudioChunker chunker(16000, vad);
    const auto chunks = chunker.chunkAudio(std::vector<float>(480000, 0.5f), 480000, std::nullopt);
    EXPECT_EQ(spansOf(chunks), (Spans { { 0, 480000 } }));
    EXPECT_EQ(vad->calls, 0);
}

TEST(VADAudioChunker, longAudioIsCutInTheMiddleOfTheFirstLongestSilenceOfEachSecondHalf)
{
    const struct {
        const char* name;
        Spans silences;
        Spans expected;
    } cases[] = {
        { "continuous speech is cut at the window", {}, { { 0, 480000 }, { 480000, 600000 } } },
        { "the only silence, frames 50 to 59 of the half window", { { 240000 + 50 * 1600, 240000 + 60 * 1600 } },
            { { 0, 328000 }, { 328000, 600000 } } },
        { "two equally long silences: the earlier one",
            { { 240000 + 10 * 1600, 240000 + 14 * 1600 }, { 240000 + 100 * 1600, 240000 + 104 * 1600 } },
            { { 0, 240000 + 12 * 1600 }, { 240000 + 12 * 1600, 600000 } } },
        { "a silence in the first half is not looked at", { { 100000, 200000 } },
            { { 0, 480000 }, { 480000, 600000 } } },
    };
    for (const auto& c : cases) {
        VADAudioChunker chunker(16000, nullptr);
        const auto chunks = chunker.chunkAudio(speechWithSilences(600000, c.silences), 480000, std::nullopt);
        EXPECT_EQ(spansOf(chunks), c.expected) << c.name;
    }
}

TEST(VADAudioChunker, chunksCarryTheirOwnSamplesAndNeverExceedTheMaximum)
{
    std::vector<float> samples = speechWithSilences(1'500'000, { { 400000, 420000 }, { 800000, 805000 } });
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] *= 1.0f + float(i % 7) / 10.0f;
    VADAudioChunker chunker(16000, nullptr);
    const auto chunks = chunker.chunkAudio(samples, 480000, std::nullopt);
    std::int64_t next = 0;
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.seekOffsetIndex, next);
        EXPECT_LE(std::ssize(chunk.audioSamples), 480000);
        EXPECT_TRUE(std::equal(chunk.audioSamples.begin(), chunk.audioSamples.end(), samples.begin() + next));
        next += std::ssize(chunk.audioSamples);
    }
    EXPECT_EQ(next, 1'500'000);
}

TEST(VADAudioChunker, theTailOfAClipInsideThePaddingIsKeptAsAChunkOfItsOwn)
{
    VADAudioChunker chunker(16000, nullptr);
    // Clip [0, 490,000) of 600,000 samples; the silence around 475,000 makes the split there, inside
    // the last 16,000 samples of the clip. The 15,000 samples after it are audio too.
    const auto samples = speechWithSilences(600000, { { 473600, 476800 } });
    const auto chunks = chunker.chunkAudio(samples, 480000, clippedAt({ 0.0f, 490000 / 16000.0f }));
    EXPECT_EQ(spansOf(chunks), (Spans { { 0, 475200 }, { 475200, 490000 } }));

    // A clip shorter than the padding is one chunk, an empty clip none.
    const auto shortClip = chunker.chunkAudio(samples, 480000, clippedAt({ 10.0f, 10.5f, 20.0f, 20.0f }));
    EXPECT_EQ(spansOf(shortClip), (Spans { { 160000, 168000 } }));
}

TEST(VADAudioChunker, eachSeekClipIsChunkedOnItsOwnAndAClipOutsideTheAudioFails)
{
    VADAudioChunker chunker(16000, nullptr);
    const auto samples = speechWithSilences(600000, {});
    const auto chunks = chunker.chunkAudio(samples, 480000, clippedAt({ 1.0f, 5.0f, 10.0f }));
    EXPECT_EQ(spansOf(chunks), (Spans { { 16000, 80000 }, { 160000, 600000 } }));

    try {
        (void)chunker.chunkAudio(samples, 480000, clippedAt({ 40.0f, 45.0f }));
        FAIL() << "a clip past the end was chunked";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error, Ventriq::WhisperError::audioProcessingFailed("startIndex is outside the buffer size"));
    }
}

TEST(AudioChunking, rebasingMovesEveryTimeAndSeekByTheChunksStartAndKeepsFailuresInTheirPlace)
{
    Tavrin::Testing::LogCapture log;
    TranscriptionSegment segment { .id = 0, .seek = 0, .start = 1.0f, .end = 2.5f, .text = "a" };
    segment.words = std::vector<Ventriq::WordTiming> { { .word = "a", .start = 1.25f, .end = 2.0f } };
    auto first = std::make_shared<TranscriptionResult>("a", std::vector { segment });
    auto second = std::make_shared<TranscriptionResult>("b", std::vector { segment, segment });
    const std::vector<AudioChunk> chunks { { 0, {} }, { 240000, {} }, { 480000, {} } };
    using Outcome = Ventriq::AudioChunking::ChunkOutcome;
    const std::vector<Outcome> outcomes { Outcome::success({ first }),
        Outcome::failure(std::make_exception_ptr(Ventriq::WhisperError::decodingFailed("Decoding failed"))),
        Outcome::success({ second }) };

    const auto rebased = Ventriq::AudioChunking::rebaseChunkResults(outcomes, chunks);
    ASSERT_EQ(rebased.size(), 3u);
    EXPECT_EQ(rebased[0], first);
    EXPECT_EQ(first->seekTime(), 0.0f);
    EXPECT_EQ(first->segments()[0].start, 1.0f);

    const auto* failed = dynamic_cast<const Ventriq::FailedChunkResult*>(rebased[1].get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->chunkIndex(), 1u);
    EXPECT_EQ(failed->seekTime(), 15.0f);
    EXPECT_TRUE(failed->text().empty());
    EXPECT_THROW(std::rethrow_exception(failed->error()), Ventriq::WhisperError);
    const auto messages = log.messages();
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "Error transcribing chunk 1: Decoding failed"), messages.end());

    EXPECT_EQ(rebased[2], second);
    EXPECT_EQ(second->seekTime(), 30.0f);
    for (const auto& moved : second->segments()) {
        EXPECT_EQ(moved.seek, 480000);
        EXPECT_FLOAT_EQ(moved.start, 31.0f);
        EXPECT_FLOAT_EQ(moved.end, 32.5f);
        EXPECT_FLOAT_EQ((*moved.words)[0].start, 31.25f);
        EXPECT_FLOAT_EQ((*moved.words)[0].end, 32.0f);
        EXPECT_EQ(moved.text, "a");
    }
    EXPECT_EQ(second->text(), "b");
}
