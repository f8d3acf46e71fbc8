// SegmentSeekerTest.cpp - golden token lists to segments and next seeks, and the silent-window skip.
#include "Ventriq/Segments/SegmentSeeker.h"

#include "Ventriq/EnglishTokenizer.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Decoding/DecodingResult.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tavrin::Testing;
using Ventriq::DecodingOptions;
using Ventriq::DecodingResult;
using Ventriq::SegmentSeeker;
using Ventriq::TranscriptionSegment;

namespace {

// Neither the window start nor the number of earlier segments is 0, so a time, seek or id that
// forgets to add its base gives a wrong value here.
constexpr std::int64_t windowStart = 480'000; // 30 s
constexpr std::int64_t windowSize = 480'000;
constexpr std::int64_t sampleRate = 16'000;
constexpr std::int64_t segmentsBefore = 4;

// Read from the tokenizer on each call, which keeps the id in step with the vocabulary the tests
// use.
std::int64_t endOfText() { return englishTokenizer().specialTokens().endToken; }

// Token i gets the log probability -0.125 x i, so each entry differs and a segment that took its
// slice from the wrong place is noticed. The loop has to run before the tokens are moved into the
// result, as it reads their ids and count.
DecodingResult decodedWindow(std::vector<std::int64_t> tokens)
{
    DecodingResult result;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        result.tokenLogProbs.push_back({ { tokens[i], -0.125f * float(i) } });
    result.tokens = std::move(tokens);
    result.avgLogProb = -0.25f;
    result.noSpeechProb = 0.125f;
    result.temperature = 0.2f;
    result.compressionRatio = 1.5f;
    return result;
}

// Runs the seeker on the fixed window of 30 to 60 s. The returned segments are optional: no value
// means the window was skipped, which is not the same as an empty list.
SegmentSeeker::SeekAndSegments seekWindow(
    const DecodingResult& result, const DecodingOptions& options = DecodingOptions())
{
    return SegmentSeeker().segmentsAndNextSeek(result, options, segmentsBefore, windowStart, windowSize, sampleRate,
        englishTokenizer().specialTokens().timeTokenBegin, englishTokenizer());
}

// Window offset (30 s) plus k timestamp steps, in the seeker's single-precision arithmetic.
float timeAt(std::int64_t k) { return 30.0f + float(k) * 0.02f; }

} // namespace

TEST(SegmentSeeker, timestampPairsCloseSegmentsAndTheSeekMovesToTheLastPair)
{
    // Two equal timestamps in a row close one segment and open the next. The cuts fall between
    // tokens 2 and 3 and between tokens 5 and 6, giving the slices 0 to 2 and 3 to 5. The last
    // token would open a further segment, but nothing follows it, so it belongs to none and
    // decoding resumes at its time.
    const auto result = decodedWindow({ englishTimestamp(0), helloToken, englishTimestamp(5), englishTimestamp(5),
        worldToken, englishTimestamp(10), englishTimestamp(10) });
    const auto [nextSeek, segments] = seekWindow(result);

    // 10 steps of 0.02 s at 16 kHz, in 32-bit floats: 0.19999999 x 16000 truncates to 3199.
    EXPECT_EQ(nextSeek, windowStart + 3199);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 2u);
    const TranscriptionSegment& first = (*segments)[0];
    EXPECT_EQ(first.id, segmentsBefore);
    EXPECT_EQ(first.seek, windowStart);
    EXPECT_FLOAT_EQ(first.start, timeAt(0));
    EXPECT_FLOAT_EQ(first.end, timeAt(5));
    // With the default options the timestamp tokens stay in the text as markers, relative to the
    // window, while start and end include the 30 s offset.
    EXPECT_EQ(first.text, "<|0.00|> Hello<|0.10|>");
    EXPECT_EQ(first.tokens, (std::vector<std::int64_t> { englishTimestamp(0), helloToken, englishTimestamp(5) }));
    // Log probabilities are cut at the same positions as the tokens, so entry k of a segment still
    // describes its token k.
    EXPECT_EQ(first.tokenLogProbs, (std::vector(result.tokenLogProbs.begin(), result.tokenLogProbs.begin() + 3)));
    EXPECT_FLOAT_EQ(first.temperature, 0.2f);
    EXPECT_FLOAT_EQ(first.avgLogprob, -0.25f);
    EXPECT_FLOAT_EQ(first.compressionRatio, 1.5f);
    EXPECT_FLOAT_EQ(first.noSpeechProb, 0.125f);
    // Words are left unset here, not set to an empty list.
    EXPECT_FALSE(first.words);

    const TranscriptionSegment& second = (*segments)[1];
    EXPECT_EQ(second.id, segmentsBefore + 1);
    EXPECT_FLOAT_EQ(second.start, timeAt(5));
    EXPECT_FLOAT_EQ(second.end, timeAt(10));
    EXPECT_EQ(second.tokens, (std::vector<std::int64_t> { englishTimestamp(5), worldToken, englishTimestamp(10) }));
    EXPECT_EQ(second.tokenLogProbs, (std::vector(result.tokenLogProbs.begin() + 3, result.tokenLogProbs.begin() + 6)));
}

TEST(SegmentSeeker, aSingleTimestampBeforeTheEndOfTextClosesTheLastSegment)
{
    // Only one timestamp stands before the end of text, so there is no second pair. It still
    // closes the second segment and sets the next seek, giving the same 3199 samples as a full
    // pair.
    const auto [nextSeek, segments] = seekWindow(decodedWindow({ englishTimestamp(0), helloToken, englishTimestamp(5),
        englishTimestamp(5), worldToken, englishTimestamp(10), endOfText() }));

    EXPECT_EQ(nextSeek, windowStart + 3199);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ(
        (*segments)[1].tokens, (std::vector<std::int64_t> { englishTimestamp(5), worldToken, englishTimestamp(10) }))
        << "the end of text belongs to no segment";
    EXPECT_FLOAT_EQ((*segments)[1].start, timeAt(5));
    EXPECT_FLOAT_EQ((*segments)[1].end, timeAt(10));
}

TEST(SegmentSeeker, textAfterTheLastPairRunsToTheEndAndTheSeekTakesTheWholeWindow)
{
    const auto [nextSeek, segments] = seekWindow(decodedWindow({ englishTimestamp(0), helloToken, englishTimestamp(5),
        englishTimestamp(5), worldToken, commaToken, thereToken }));

    // Text after the last pair has no closing time to resume from, so the next window starts a
    // full 480000 samples on.
    EXPECT_EQ(nextSeek, windowStart + windowSize);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ(
        (*segments)[1].tokens, (std::vector<std::int64_t> { englishTimestamp(5), worldToken, commaToken, thereToken }));
    EXPECT_FLOAT_EQ((*segments)[1].start, timeAt(5));
    // The end comes from the last timestamp token, which is also the one that opened this segment,
    // so start and end are both 30.1 s.
    EXPECT_FLOAT_EQ((*segments)[1].end, timeAt(5));
}

TEST(SegmentSeeker, withoutConsecutiveTimestampsTheWholeWindowIsOneSegment)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> tokens;
        float end;
        std::string text;
    };
    // An end of 60 is the window start plus its full length, 30 + 480000 / 16000, used when no
    // timestamp after 0.00 exists. In the second case step 20 comes first and step 7 last, so the
    // end is 30 + 7 x 0.02 = 30.14 and not 30.4.
    const Case cases[] = {
        { "a lone final timestamp ends it", { englishTimestamp(0), helloToken, worldToken, englishTimestamp(7) },
            timeAt(7), "<|0.00|> Hello world<|0.14|>" },
        { "the last timestamp after 0.00 counts, not the largest",
            { helloToken, englishTimestamp(20), worldToken, englishTimestamp(7), commaToken }, timeAt(7),
            " Hello<|0.40|> world<|0.14|>," },
        { "a timestamp of 0.00 does not count", { englishTimestamp(0), helloToken, worldToken }, 60.0f,
            "<|0.00|> Hello world" },
        { "no tokens at all", {}, 60.0f, "" },
    };
    for (const Case& c : cases) {
        const auto [nextSeek, segments] = seekWindow(decodedWindow(c.tokens));
        // The seek passes the whole window even when a lone timestamp ends the segment early.
        EXPECT_EQ(nextSeek, windowStart + windowSize) << c.what;
        ASSERT_TRUE(segments) << c.what;
        ASSERT_EQ(segments->size(), 1u) << c.what;
        EXPECT_EQ((*segments)[0].id, segmentsBefore) << c.what;
        EXPECT_FLOAT_EQ((*segments)[0].start, 30.0f) << c.what;
        EXPECT_FLOAT_EQ((*segments)[0].end, c.end) << c.what;
        EXPECT_EQ((*segments)[0].text, c.text) << c.what;
        // The tokens are kept whole, and an empty window still gives one segment, with empty text.
        EXPECT_EQ((*segments)[0].tokens, c.tokens) << c.what;
    }
}

TEST(SegmentSeeker, skipSpecialTokensLeavesTimestampsOutOfTheText)
{
    // The timestamps still cut the window into two segments; the option affects what is written
    // into the text.
    const auto [nextSeek, segments]
        = seekWindow(decodedWindow({ englishTimestamp(0), helloToken, commaToken, englishTimestamp(5),
                         englishTimestamp(5), worldToken, englishTimestamp(10), englishTimestamp(10) }),
            DecodingOptions({ .skipSpecialTokens = true }));
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ((*segments)[0].text, " Hello,");
    EXPECT_EQ((*segments)[1].text, " world");
}

TEST(SegmentSeeker, skipsASilentWindowUnlessItsAverageLogProbabilityIsHighEnough)
{
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        std::optional<float> noSpeechThreshold;
        std::optional<float> logProbThreshold;
        float noSpeechProb;
        float avgLogProb;
        bool skipped;
    };
    // A window is skipped when the no-speech probability is strictly above its threshold and the
    // average log probability is not strictly above its own. Hence 0.6 against 0.6 keeps the
    // window, while -1.0 against -1.0 skips it. Without a log-probability threshold nothing can
    // rescue a silent window, and without a no-speech threshold none is skipped. A comparison with
    // NaN is false, so that window is kept.
    const Case cases[] = {
        { "likely silent and unsure", 0.6f, -1.0f, 0.7f, -1.5f, true },
        { "likely silent, at the log-probability threshold", 0.6f, -1.0f, 0.7f, -1.0f, true },
        { "likely silent without a log-probability threshold", 0.6f, std::nullopt, 0.7f, 0.0f, true },
        { "likely silent but sure of its text", 0.6f, -1.0f, 0.7f, -0.5f, false },
        { "at the no-speech threshold", 0.6f, -1.0f, 0.6f, -1.5f, false },
        { "no no-speech threshold", std::nullopt, -1.0f, 0.99f, -1.5f, false },
        { "no-speech probability not a number", 0.6f, -1.0f, nan, -1.5f, false },
    };
    for (const Case& c : cases) {
        // These tokens hold no consecutive timestamps, so a window that is kept also advances by
        // its full length. The seek is then the same in every case, and only the presence of
        // segments tells skipped from kept.
        auto result = decodedWindow({ englishTimestamp(0), helloToken, englishTimestamp(5) });
        result.noSpeechProb = c.noSpeechProb;
        result.avgLogProb = c.avgLogProb;
        const auto [nextSeek, segments] = seekWindow(result,
            DecodingOptions({ .logProbThreshold = c.logProbThreshold, .noSpeechThreshold = c.noSpeechThreshold }));
        EXPECT_EQ(nextSeek, windowStart + windowSize) << c.what;
        EXPECT_EQ(!segments, c.skipped) << c.what;
    }
}
