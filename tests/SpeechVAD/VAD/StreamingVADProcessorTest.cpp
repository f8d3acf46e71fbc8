/*
 * Drives StreamingVADProcessor with scripted probabilities in place of a real model, so a test
 * decides what each 512-sample chunk scores and the sample values matter only where buffering or
 * padding is checked. The processor cuts incoming samples into chunks, hands them to the shared
 * provider and turns the scores into start and end events. Those events are compared as short
 * texts, or as exact floats where the arithmetic itself is under test. The last tests cover
 * flush(), which ends the open segment but lets time run on, and reset(), which starts over from
 * zero.
 */
#include "SpeechVAD/VAD/StreamingVADProcessor.h"

#include "ScriptedVADProvider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>

using namespace SpeechVAD;

namespace {

std::string describe(const VADEvent& event)
{
    char text[64];
    if (event.kind() == VADEvent::Kind::speechStarted)
        std::snprintf(text, sizeof text, "start %.3f", event.time());
    else
        std::snprintf(text, sizeof text, "end %.3f-%.3f", event.segment().startTime, event.segment().endTime);
    return text;
}

std::vector<std::string> describe(const std::vector<VADEvent>& events)
{
    std::vector<std::string> texts;
    for (const VADEvent& event : events)
        texts.push_back(describe(event));
    return texts;
}

std::vector<float> repeated(float probability, int count) { return std::vector<float>(count, probability); }

// Lets a script mix runs with single scores: { { 0.6f }, repeated(0.4f, 6) } becomes seven
// probabilities.
std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds one chunk per call and tags every event with the number of the chunk that reported it.
std::vector<std::string> feedChunks(StreamingVADProcessor& processor, std::size_t count)
{
    std::vector<std::string> tagged;
    // Exactly one chunk long, so each process() call scores once and leaves nothing buffered;
    // otherwise the tag k would not be the chunk number. Zeros will do, since the scores come from
    // the script.
    const std::vector<float> chunk(512, 0.0f);
    for (std::size_t k = 0; k < count; ++k) {
        for (const VADEvent& event : processor.process(chunk))
            tagged.push_back(std::to_string(k) + ": " + describe(event));
    }
    return tagged;
}

// The processor and the test share one provider, so a test can look at the chunks it received and
// count its resets. The model must stay declared before the processor, whose initializer reads it.
struct Fixture {
    explicit Fixture(std::vector<float> probabilities = {})
        : model(std::make_shared<ScriptedVADProvider>(std::move(probabilities)))
        , processor(model, VADConfig::sileroDefault)
    {
    }
    std::shared_ptr<ScriptedVADProvider> model;
    StreamingVADProcessor processor;
};

} // namespace

TEST(StreamingVADProcessor, reportsStartsAndEndsOnTheChunkTheSileroPresetConfirmsThem)
{
    struct Case {
        const char* what;
        std::vector<float> probabilities;
        std::vector<std::string> events;
    };
    // At 0.032 s a chunk, the 0.25 s minimum speech takes 8 chunks (0.256 s; 7 give only 0.224 s)
    // and the 0.1 s minimum silence takes 4 (0.128 s; 3 give 0.096 s). An event is therefore
    // reported later than the time it carries: in the second case speech begins at chunk 3, 3 *
    // 0.032 = 0.096, and is confirmed at chunk 10.
    const Case cases[] = {
        { "seven chunks of a pending start are not enough", concat({ { 0.6f }, repeated(0.4f, 6) }), {} },
        { "the 8th chunk reports the start with the first chunk's time",
            concat({ repeated(0.0f, 3), { 0.6f }, repeated(0.4f, 7) }), { "10: start 0.096" } },
        { "a chunk below offset cancels a pending start", { 0.6f, 0.2f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f },
            {} },
        { "exactly onset opens and exactly offset keeps", concat({ { 0.5f }, repeated(0.35f, 20) }),
            { "7: start 0.000" } },
        { "three silent chunks then speech continue the segment; four end it at the first silent chunk",
            concat({ repeated(0.6f, 8), repeated(0.2f, 3), { 0.6f }, repeated(0.2f, 4) }),
            { "7: start 0.000", "15: end 0.000-0.384" } },
        { "chunks between offset and onset let a pending silence run on",
            concat({ repeated(0.6f, 8), { 0.2f }, repeated(0.4f, 3) }), { "7: start 0.000", "11: end 0.000-0.256" } },
        { "a second segment keeps its own start",
            concat({ repeated(0.6f, 8), repeated(0.1f, 4), repeated(0.9f, 8), repeated(0.1f, 4) }),
            { "7: start 0.000", "11: end 0.000-0.256", "19: start 0.384", "23: end 0.384-0.640" } },
    };
    for (const Case& testCase : cases) {
        Fixture fixture(testCase.probabilities);
        EXPECT_EQ(feedChunks(fixture.processor, testCase.probabilities.size()), testCase.events) << testCase.what;
    }
}

TEST(StreamingVADProcessor, segmentTimesAreFloatProductsOfTheChunkNumber)
{
    // Speech covers chunks 29 to 36, so the segment ends where chunk 37 begins. Exact comparison
    // requires one multiplication per time; adding 0.032f chunk by chunk could round differently.
    Fixture fixture(concat({ repeated(0.0f, 29), repeated(0.9f, 8), repeated(0.0f, 4) }));
    std::vector<VADEvent> events = fixture.processor.process(std::vector<float>(41 * 512, 0.0f));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time(), 29.0f * 0.032f);
    EXPECT_EQ(events[1].segment().startTime, 29.0f * 0.032f);
    EXPECT_EQ(events[1].segment().endTime, 37.0f * 0.032f);
    EXPECT_EQ(fixture.processor.currentTime(), 41.0f * 0.032f);
}

TEST(StreamingVADProcessor, scoresOnlyCompleteChunksAndKeepsTheRestInOrder)
{
    Fixture fixture({ 0.0f, 0.0f });
    std::vector<float> ramp(1024);
    std::iota(ramp.begin(), ramp.end(), 0.0f);

    EXPECT_TRUE(fixture.processor.process(std::span(ramp).first(511)).empty());
    EXPECT_TRUE(fixture.model->chunks.empty());
    // Drops the 511 buffered samples. Had they stayed, the next 1000 would make 1511, which is two
    // chunks and a rest of 487 instead of one chunk and 488.
    fixture.processor.reset();

    fixture.processor.process(std::span(ramp).first(1000));
    EXPECT_EQ(fixture.model->chunks.size(), 1u);
    EXPECT_EQ(fixture.processor.bufferedSampleCount(), 488u);

    // The remaining 24 samples complete the second chunk. The ramp holds each sample's own index,
    // so its ends, 512 and 1023, show that nothing was lost, repeated or reordered across the two
    // calls.
    fixture.processor.process(std::span(ramp).subspan(1000));
    ASSERT_EQ(fixture.model->chunks.size(), 2u);
    EXPECT_EQ(fixture.model->chunks[1].front(), 512.0f);
    EXPECT_EQ(fixture.model->chunks[1].back(), 1023.0f);
    EXPECT_EQ(fixture.processor.bufferedSampleCount(), 0u);
}

TEST(StreamingVADProcessor, flushScoresThePaddedRestAndClosesTheOpenSegment)
{
    struct Case {
        const char* what;
        std::vector<float> probabilities; // the last one scores the padded chunk when `rest` > 0
        std::size_t rest;
        std::vector<std::string> events;
    };
    // A segment still open at flush() ends with the padded chunk, not with the last real sample: 7
    // chunks and 100 samples are about 0.230 s of audio, yet the end is 8 * 0.032 = 0.256. With a
    // silence pending, the end goes back to its first chunk, so that 0.2 chunk does not stretch
    // the segment to 0.288.
    const Case cases[] = {
        { "silence with an empty buffer", { 0.0f }, 0, {} },
        { "a pending start still too short", { 0.6f, 0.6f, 0.6f }, 100, {} },
        { "the padded chunk completes a pending start", repeated(0.6f, 8), 100, { "start 0.000", "end 0.000-0.256" } },
        { "speech ends at the end of the padded chunk", repeated(0.6f, 9), 100, { "start 0.000", "end 0.000-0.288" } },
        { "a pending silence ends where the silence began", concat({ repeated(0.6f, 8), { 0.2f } }), 0,
            { "start 0.000", "end 0.000-0.256" } },
    };
    for (const Case& testCase : cases) {
        Fixture fixture(testCase.probabilities);
        // With a rest, the last probability is left for the chunk that flush() pads, so process()
        // must receive one full chunk fewer.
        const std::size_t fullChunks = testCase.probabilities.size() - (testCase.rest > 0 ? 1 : 0);
        std::vector<float> samples(fullChunks * 512 + testCase.rest, 1.0f);
        std::vector<VADEvent> events = fixture.processor.process(samples);
        for (const VADEvent& event : fixture.processor.flush())
            events.push_back(event);
        EXPECT_EQ(describe(events), testCase.events) << testCase.what;
        // Also shows that flush() scores nothing when the buffer is empty.
        EXPECT_EQ(fixture.model->chunks.size(), testCase.probabilities.size()) << testCase.what;
        // A pending start that is too short has to be dropped as well, or it would carry over into
        // later audio.
        EXPECT_TRUE(std::holds_alternative<StreamingVADProcessor::Silence>(fixture.processor.state())) << testCase.what;
        if (testCase.rest > 0) {
            const std::vector<float>& padded = fixture.model->chunks.back();
            EXPECT_EQ(padded[testCase.rest - 1], 1.0f);
            EXPECT_EQ(padded[testCase.rest], 0.0f);
            EXPECT_EQ(padded[511], 0.0f);
        }
    }
}

TEST(StreamingVADProcessor, timesGoOnAfterFlushAndStartAgainAfterReset)
{
    // One run of scores per stage: 9 chunks before flush(), 8 after it and 8 after reset().
    Fixture fixture(concat({ repeated(0.6f, 9), repeated(0.6f, 8), repeated(0.6f, 8) }));
    fixture.processor.process(std::vector<float>(9 * 512, 0.0f));
    fixture.processor.flush();
    // Chunk numbering continues across flush(), so the new segment starts at 9 * 0.032 = 0.288.
    EXPECT_EQ(describe(fixture.processor.process(std::vector<float>(8 * 512, 0.0f))),
        std::vector<std::string> { "start 0.288" });

    fixture.processor.process(std::vector<float>(300, 0.0f));
    // Comes while a segment is open and 300 samples are buffered; both must go, or the next 8
    // chunks would not report a fresh start at 0.
    fixture.processor.reset();
    // Exactly one: flush() must leave the model's stream state alone.
    EXPECT_EQ(fixture.model->resets, 1);
    EXPECT_EQ(fixture.processor.chunkCount(), 0);
    EXPECT_EQ(fixture.processor.bufferedSampleCount(), 0u);
    EXPECT_EQ(describe(fixture.processor.process(std::vector<float>(8 * 512, 0.0f))),
        std::vector<std::string> { "start 0.000" });
}
