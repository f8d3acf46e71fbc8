// SegmentSeekerWordTimingsTest.cpp - word timings: alignment to frames, grouping into words, punctuation,
// duration limits and fitting words into their segments.
#include "Ventriq/Segments/SegmentSeeker.h"

#include "Ventriq/EnglishTokenizer.h"
#include "Support/LogCapture.h"
#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tavrin::Testing;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Tavrin::Testing::LogCapture;
using Ventriq::SegmentSeeker;
using Ventriq::TranscriptionSegment;
using Ventriq::WhisperError;
using Ventriq::WordTiming;
namespace Constants = Ventriq::Constants;

namespace {

// The two lists run in parallel: logProbs must hold at least as many values as tokens, since the
// loop indexes it by token position without a check. Empty lists give a segment with bounds and no
// tokens.
TranscriptionSegment segmentOf(std::vector<std::int64_t> tokens, std::vector<float> logProbs, float start, float end)
{
    TranscriptionSegment segment;
    segment.start = start;
    segment.end = end;
    // Reads the tokens before they are moved into the segment below; moving them first would leave
    // nothing to pair with the log probabilities.
    for (std::size_t i = 0; i < tokens.size(); ++i)
        segment.tokenLogProbs.push_back({ { tokens[i], logProbs[i] } });
    segment.tokens = std::move(tokens);
    return segment;
}

// One row per token over 50 frames (1 s): weight 1 on the token's block of frames, 0 elsewhere.
MLMultiArray blockWeights(const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks, bool padded = false)
{
    // The row count follows the block count, so a test changes the number of rows by changing its
    // list of blocks.
    const std::vector<std::int64_t> shape { std::int64_t(blocks.size()), 50 };
    // The strides { 64, 1 } put row 1 at element 64 instead of 50, which leaves 14 unused elements
    // after the 50 frames of a row. Code that assumed dense rows would read those.
    MLMultiArray weights = padded ? MLMultiArray(shape, MLMultiArrayDataType::float16, { 64, 1 })
                                  : MLMultiArray(shape, MLMultiArrayDataType::float16);
    // Has to run before setFloatValues, which then overwrites the real elements and leaves 0.5 in
    // the gaps between rows.
    weights.fill(0.5f); // padding; an element read from it would move the path
    std::vector<float> values;
    // A block is half-open: { 10, 25 } sets frames 10 to 24 and leaves frame 25 to the next token.
    for (auto [from, to] : blocks) {
        for (std::int64_t frame = 0; frame < 50; ++frame)
            values.push_back(frame >= from && frame < to ? 1.0f : 0.0f);
    }
    weights.setFloatValues(values);
    return weights;
}

// "<|0.00|> Hello, world.<|1.00|>" at 30 s, with the frames each token attends to.
struct HelloWorldWindow {
    // The log probabilities differ between the words and their marks (-0.2 for Hello, -0.4 for the
    // comma), so a test can tell whose probability a joined word carries.
    std::vector<TranscriptionSegment> segments { segmentOf(
        { englishTimestamp(0), helloToken, commaToken, worldToken, fullStopToken, englishTimestamp(50) },
        { -0.5f, -0.2f, -0.4f, -0.1f, -0.1f, -0.5f }, 30.0f, 31.0f) };
    // One block per token, in token order, covering frames 0 to 50 without a gap. A frame lasts
    // 0.02 s, so { 10, 25 } stands for 0.20 to 0.50 s within the window.
    std::vector<std::pair<std::int64_t, std::int64_t>> blocks { { 0, 10 }, { 10, 25 }, { 25, 27 }, { 27, 40 },
        { 40, 42 }, { 42, 50 } };
};

// The default seek is in samples: 480,000 at 16,000 per second is 30 s, the start of
// HelloWorldWindow's segment. The two defaults belong together; changing one alone would shift the
// words away from the segment or put the last speech elsewhere.
std::vector<TranscriptionSegment> attach(const std::vector<TranscriptionSegment>& segments, const MLMultiArray& weights,
    std::int64_t seek = 480'000, float lastSpeechTime = 30.0f)
{
    return SegmentSeeker().attachWordTimings(segments, weights, englishTokenizer(), seek, Constants::leadingPunctuation,
        Constants::trailingPunctuation, lastSpeechTime);
}

// Uses the non-fatal checks so that one wrong field does not hide the others, and adds the
// expected text to the messages to show which word failed.
void expectWord(const WordTiming& word, const std::string& text, std::vector<std::int64_t> tokens, float start,
    float end, float probability)
{
    EXPECT_EQ(word.word, text);
    EXPECT_EQ(word.tokens, tokens) << text;
    EXPECT_FLOAT_EQ(word.start, start) << text;
    EXPECT_FLOAT_EQ(word.end, end) << text;
    EXPECT_FLOAT_EQ(word.probability, probability) << text;
}

} // namespace

// Runs the whole path from weights to segment bounds. Frame times are relative to the window, so
// Hello's 0.18 s comes out as 30 + 0.18 = 30.18.
TEST(SegmentSeekerWordTimings, alignsWordsToTheirFramesAndJoinsPunctuationToThem)
{
    HelloWorldWindow window;
    const auto segments = attach(window.segments, blockWeights(window.blocks));

    // Each token starts one frame before its block: where the diagonal and the row step tie, the path
    // takes the frame step. Times: Hello 0.18-0.48, "," 0.48-0.52, world 0.52-0.78, "." 0.78-0.82; the
    // timestamps form words of their own and are dropped for having no text tokens.
    ASSERT_EQ(segments.size(), 1u);
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(segments[0].words);
    const auto& words = *segments[0].words;
    ASSERT_EQ(words.size(), 2u);
    // A joined word keeps the probability of the word the mark joined: e^-0.2 and e^-0.1.
    expectWord(words[0], " Hello,", { helloToken, commaToken }, 30.18f, 30.48f, 0.82f);
    // A joined mark adds its text and tokens but not its time: the word ends at 30.78, where the
    // full stop starts, not at 30.82. The probability e^-0.1 = 0.9048 is rounded to two decimals,
    // giving 0.90.
    expectWord(words[1], " world.", { worldToken, fullStopToken }, 30.52f, 30.78f, 0.90f);
    // The segment came in as 30.0 to 31.0 and now takes its bounds from its first and last word.
    EXPECT_FLOAT_EQ(segments[0].start, 30.18f);
    EXPECT_FLOAT_EQ(segments[0].end, 30.78f);
}

// Compares a padded array with a dense one holding the same values; a read that ignored the
// strides would meet the 0.5 padding and give other times.
TEST(SegmentSeekerWordTimings, readsPaddedWeightsThroughTheirStridesAndLogsTheGatheredShapeOnlyForDebugging)
{
    HelloWorldWindow window;
    // Computed before a capture exists, so the message of this run is not among those counted
    // below.
    const auto dense = attach(window.segments, blockWeights(window.blocks));
    {
        // The inner scope ends this capture before the one at info level starts.
        LogCapture capture(CorvaneCore::Logging::LogLevel::debug);
        EXPECT_EQ(attach(window.segments, blockWeights(window.blocks, true)), dense);
        // The shape logged is the logical one, 6 tokens by 50 frames; the stride of 64 does not
        // show in it.
        EXPECT_EQ(capture.messages(), (std::vector<std::string> { "Alignment weights shape: [6, 50]" }));
    }
    LogCapture capture(CorvaneCore::Logging::LogLevel::info);
    attach(window.segments, blockWeights(window.blocks, true));
    EXPECT_TRUE(capture.messages().empty());
}

// With a single word in the window no timing is attached, and the segments keep the bounds they
// came with. The second segment has no tokens at all and is still returned.
TEST(SegmentSeekerWordTimings, aWindowOfOneWordGivesEverySegmentAnEmptyWordList)
{
    const std::vector<TranscriptionSegment> segments {
        segmentOf({ helloToken }, { -0.1f }, 30.0f, 30.5f),
        segmentOf({}, {}, 30.5f, 31.0f),
    };
    const auto timed = attach(segments, blockWeights({ { 0, 50 } }));
    ASSERT_EQ(timed.size(), 2u);
    for (const auto& segment : timed) {
        // The list must be present and empty, which differs from words never having been set.
        ASSERT_TRUE(segment.words);
        EXPECT_TRUE(segment.words->empty());
    }
    EXPECT_FLOAT_EQ(timed[0].start, 30.0f);
    EXPECT_FLOAT_EQ(timed[0].end, 30.5f);
    // No segments give no segments, even though the weights still have a row.
    EXPECT_TRUE(attach({}, blockWeights({ { 0, 50 } })).empty());
}

// The weights need a row for each token of the window; too few must end in an error instead of a
// read past the last row.
TEST(SegmentSeekerWordTimings, weightsWithFewerRowsThanTokensAreAnError)
{
    HelloWorldWindow window;
    // Leaves five rows for the six tokens.
    window.blocks.pop_back();
    try {
        attach(window.segments, blockWeights(window.blocks));
        // Reached when attach returns normally. FAIL also leaves the test, and since it does not
        // throw, the catch below cannot swallow it.
        FAIL() << "no error";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error, WhisperError::segmentingFailed("Invalid shape in alignmentWeights"));
    }
}

// Traced by case: { 0.1, 0.3 } gives 0.3, so an even count takes the upper middle value and not
// the mean 0.2. { 1.0, 2.0, 0.9 } has the median 1.0, which is capped to 0.7, and the maximum is
// then 1.4, twice the capped value. A zero duration and an empty list both give 0 for the two
// limits.
TEST(SegmentSeekerWordTimings, durationLimitsAreTheCappedMedianAndTwiceIt)
{
    struct Case {
        std::vector<float> durations;
        float median;
    };
    const Case cases[] = {
        { { 0.2f, 0.0f, 0.6f, 0.4f }, 0.4f },
        { { 0.1f, 0.3f }, 0.3f },
        { { 1.0f, 2.0f, 0.9f }, 0.7f },
        { { 0.0f }, 0.0f },
        { {}, 0.0f },
    };
    for (const Case& c : cases) {
        std::vector<WordTiming> words;
        // The words start at 1.0, so a duration is got back by subtracting floats and may be off
        // in the last digits; hence the tolerance in the checks below.
        for (float duration : c.durations)
            words.push_back({ " w", { 1 }, 1.0f, 1.0f + duration, 1.0f });
        const auto [median, maximum] = SegmentSeeker().wordDurationLimits(words);
        EXPECT_NEAR(median, c.median, 1e-6);
        EXPECT_NEAR(maximum, 2 * c.median, 1e-6);
    }
}

// The cut keeps the side next to the neighbouring speech. The mark at 2.2-3.0 keeps its start and
// ends at 2.2 + 0.4 = 2.6; " Then" follows a mark, keeps its end and starts at 4.0 - 0.4 = 3.6. "
// Yes" also follows a mark but lasts 0.2 s, under the limit, and stays as it is.
TEST(SegmentSeekerWordTimings, longWordsAtSentenceEndsAreCutToTheLongestWordDuration)
{
    const std::vector<WordTiming> words {
        { ".", { 13 }, 0.0f, 2.0f, 1.0f }, // the first word is never cut
        { " Yes", { 1 }, 2.0f, 2.2f, 1.0f }, { ".", { 13 }, 2.2f, 3.0f, 1.0f }, { " Then", { 2 }, 3.0f, 4.0f, 1.0f },
        { " on", { 3 }, 4.0f, 5.0f, 1.0f }, // long, but not next to a mark
    };
    const auto clamped = SegmentSeeker().clampLongWordsAtSentenceEnds(words, 0.4f);
    const std::vector<std::pair<float, float>> expected { { 0.0f, 2.0f }, { 2.0f, 2.2f }, { 2.2f, 2.6f },
        { 3.6f, 4.0f }, { 4.0f, 5.0f } };
    // Fatal, because the loop indexes the result by the expected size.
    ASSERT_EQ(clamped.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(clamped[i].start, expected[i].first) << i;
        EXPECT_FLOAT_EQ(clamped[i].end, expected[i].second) << i;
    }
}

TEST(SegmentSeekerWordTimings, wordsAreSharedOutByTextTokensShiftedAndFittedToTheirSegments)
{
    // Two segments of two text tokens each, one second into the audio. The first word carries a
    // timestamp token, which is dropped and its text decoded again; a word of timestamps alone is skipped
    // without counting; " yes." is shorter than a quarter of the median, so its start moves back towards
    // the first segment's end.
    const std::vector<TranscriptionSegment> segments {
        segmentOf({ englishTimestamp(0), helloToken, thereToken, englishTimestamp(25) }, { 0, 0, 0, 0 }, 1.0f, 1.5f),
        segmentOf({ englishTimestamp(30), yesToken, fullStopToken, englishTimestamp(60) }, { 0, 0, 0, 0 }, 1.6f, 2.2f),
    };
    const std::vector<WordTiming> words {
        { "<|0.00|> Hello", { englishTimestamp(0), helloToken }, 0.0f, 0.3f, 0.904f },
        { " there", { thereToken }, 0.3f, 0.5f, 0.5f },
        { "<|0.50|>", { englishTimestamp(25) }, 0.5f, 0.6f, 1.0f },
        { " yes.", { yesToken, fullStopToken }, 0.6f, 0.61f, 0.996f },
    };
    // The seek of 16,000 samples adds 1 s to the word times. The last three numbers are the last
    // speech time 1.0, the median 0.2 and the longest duration 0.4.
    const auto timed = SegmentSeeker().applyWordTimings(segments, words, 16'000, englishTokenizer(), 1.0f, 0.2f, 0.4f);

    ASSERT_EQ(timed.size(), 2u);
    ASSERT_TRUE(timed[0].words && timed[1].words);
    ASSERT_EQ(timed[0].words->size(), 2u);
    // The probability 0.904 is rounded to two decimals, 0.9; in the same way 0.996 becomes 1.0 for
    // " yes." below.
    expectWord((*timed[0].words)[0], " Hello", { helloToken }, 1.0f, 1.3f, 0.9f);
    expectWord((*timed[0].words)[1], " there", { thereToken }, 1.3f, 1.5f, 0.5f);
    EXPECT_FLOAT_EQ(timed[0].start, 1.0f);
    EXPECT_FLOAT_EQ(timed[0].end, 1.5f);
    ASSERT_EQ(timed[1].words->size(), 1u);
    // Shifted, the word is 1.6 to 1.61, and 0.01 s is less than 0.2 / 4 = 0.05. Going back a full
    // median from 1.61 would reach 1.41, inside " there", so the start stops at 1.5.
    expectWord((*timed[1].words)[0], " yes.", { yesToken, fullStopToken }, 1.5f, 1.61f, 1.0f);
    EXPECT_FLOAT_EQ(timed[1].start, 1.5f);
    EXPECT_FLOAT_EQ(timed[1].end, 1.61f);
}

TEST(SegmentSeekerWordTimings, firstAndLastWordsAreKeptInsideTheirSegment)
{
    struct Case {
        const char* what;
        float segmentStart, segmentEnd, lastSpeechTime;
        std::vector<std::pair<float, float>> words;
        std::vector<std::pair<float, float>> expectedWords;
        std::pair<float, float> expectedSegment;
    };
    const Case cases[] = {
        { "a long first word after a pause is cut to the longest word duration", 5.0f, 7.0f, 2.0f,
            { { 5.0f, 6.5f }, { 6.5f, 6.7f } }, { { 6.1f, 6.5f }, { 6.5f, 6.7f } }, { 6.1f, 6.7f } },
        { "a long second word moves the boundary between the two", 5.0f, 8.0f, 2.0f, { { 5.0f, 6.5f }, { 6.5f, 7.5f } },
            { { 6.7f, 7.1f }, { 7.1f, 7.5f } }, { 6.7f, 7.5f } },
        { "words reaching far outside the segment are pulled in; the segment keeps its bounds", 3.0f, 4.0f, 2.5f,
            { { 2.0f, 3.2f }, { 3.5f, 4.8f } }, { { 3.0f, 3.2f }, { 3.5f, 4.0f } }, { 3.0f, 4.0f } },
    };
    for (const Case& c : cases) {
        std::vector<WordTiming> words;
        std::vector<std::int64_t> tokens;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            // Word i carries the single token i + 1, and the segment gets the same tokens in the
            // same order, so the one segment takes all the words.
            words.push_back({ " w", { std::int64_t(i + 1) }, c.words[i].first, c.words[i].second, 1.0f });
            tokens.push_back(std::int64_t(i + 1));
        }
        // A seek of 0 leaves the word times unshifted, so the numbers in the cases can be compared
        // directly.
        const auto timed = SegmentSeeker().applyWordTimings(
            { segmentOf(tokens, std::vector<float>(tokens.size(), 0), c.segmentStart, c.segmentEnd) }, words, 0,
            englishTokenizer(), c.lastSpeechTime, 0.2f, 0.4f);
        ASSERT_TRUE(timed[0].words) << c.what;
        ASSERT_EQ(timed[0].words->size(), c.expectedWords.size()) << c.what;
        for (std::size_t i = 0; i < c.expectedWords.size(); ++i) {
            EXPECT_NEAR((*timed[0].words)[i].start, c.expectedWords[i].first, 1e-5) << c.what << " word " << i;
            EXPECT_NEAR((*timed[0].words)[i].end, c.expectedWords[i].second, 1e-5) << c.what << " word " << i;
        }
        EXPECT_NEAR(timed[0].start, c.expectedSegment.first, 1e-5) << c.what;
        EXPECT_NEAR(timed[0].end, c.expectedSegment.second, 1e-5) << c.what;
    }
}
