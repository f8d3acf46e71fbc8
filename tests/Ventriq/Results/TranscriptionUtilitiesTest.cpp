/*
 * Checks the helpers that join several transcription results into one, compare word lists, shift
 * segments in time and print them as lines. Small builders make segments, words and results
 * holding only the fields a test needs. The merge tests pass lists of shared results and read the
 * text, segments, language and timings of the new one. The timings test matters most when a field
 * is added, since different fields are combined by different rules.
 */
#include "Ventriq/Results/TranscriptionUtilities.h"

#include <gtest/gtest.h>

using Ventriq::TranscriptionResult;
using Ventriq::TranscriptionSegment;
using Ventriq::TranscriptionTimings;
using Ventriq::WordTiming;
namespace Utilities = Ventriq::TranscriptionUtilities;

namespace {

TranscriptionSegment segment(std::int64_t id, float start, float end, std::string text)
{
    TranscriptionSegment made;
    made.id = id;
    made.start = start;
    made.end = end;
    made.text = std::move(text);
    return made;
}

// Zero times and a probability of 1 keep words comparable by text alone, as the timing fields are
// then equal in every word made here.
WordTiming word(std::string text) { return WordTiming { std::move(text), {}, 0, 0, 1 }; }

std::shared_ptr<TranscriptionResult> result(std::string text, std::vector<TranscriptionSegment> segments,
    std::string language, TranscriptionTimings timings = {})
{
    return std::make_shared<TranscriptionResult>(
        std::move(text), std::move(segments), std::move(language), timings, 1.0f);
}

} // namespace

TEST(TranscriptionUtilities, mergingKeepsTextSpacingAndRenumbersSegmentsByPosition)
{
    // The ids 7, 8 and 9 are deliberately unlike the expected ones, so an id that was merely
    // carried over would show.
    auto a = result(" A one. A two.", { segment(7, 0, 1, " A one."), segment(8, 1, 2, " A two.") }, "de");
    auto b = result(" B.", { segment(9, 30, 31, " B.") }, "fr");
    auto merged = Utilities::mergeResults({ a, nullptr, b });
    // Three spaces stand before B: one is its own leading space and two are joining spaces,
    // because the null entry still takes a place as an empty text.
    EXPECT_EQ(merged->text(), " A one. A two.   B.");
    auto segments = merged->segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].id, 0);
    EXPECT_EQ(segments[1].id, 1);
    // Numbering does not run on across results, so this id equals that of the segment before it
    // and ids do not identify a segment in a merged list.
    EXPECT_EQ(segments[2].id, 1);
    EXPECT_EQ(segments[2].start, 30.0f);
    EXPECT_EQ(merged->language(), "de");
    EXPECT_EQ(merged->seekTime(), std::nullopt);

    // When words are passed, the merged text is built from them and the texts of the results are
    // not used.
    auto withWords = Utilities::mergeResults({ a, b }, std::vector { word(" Hello"), word(" world") });
    EXPECT_EQ(withWords->text(), " Hello world");
}

TEST(TranscriptionUtilities, mergingNothingGivesAnEnglishResultWithZeroTimings)
{
    auto merged = Utilities::mergeResults({});
    EXPECT_EQ(merged->text(), "");
    EXPECT_TRUE(merged->segments().empty());
    EXPECT_EQ(merged->language(), "en");
    EXPECT_EQ(merged->seekTime(), std::nullopt);
    TranscriptionTimings timings = merged->timings();
    // Walks the field table through member pointers, so a timing added to that table is checked
    // here without a change to the test.
    for (const auto& field : TranscriptionTimings::fields())
        EXPECT_EQ(timings.*field.member, 0.0) << field.name;
}

TEST(TranscriptionUtilities, mergedTimingsTakeEarliestStartsLongestLoadsAndSummedWork)
{
    struct Case {
        const char* name;
        double firstStart, firstFull, secondStart, secondFull, expectedFull;
    };
    // The expected length is the smaller of the summed lengths and the span from first start to
    // last end. Overlapping: the sum is 4 + 4 = 8 and the span 0 to 5, giving 5. With a gap: the
    // sum is 1 + 1 = 2 and the span 0 to 11, giving 2, so idle time between runs is not counted.
    const std::vector<Case> cases {
        { "one after the other", 0, 2, 2, 3, 5 },
        { "overlapping", 0, 4, 1, 4, 5 },
        { "with a gap", 0, 1, 10, 1, 2 },
    };
    for (const auto& c : cases) {
        TranscriptionTimings first { .pipelineStart = c.firstStart,
            .firstTokenTime = c.firstStart + 0.5,
            .inputAudioSeconds = 10,
            .modelLoading = 3,
            .encoderSpecializationTime = 1,
            .encoding = 0.25,
            .totalDecodingLoops = 40,
            .totalDecodingFallbacks = 1,
            .fullPipeline = c.firstFull };
        TranscriptionTimings second { .pipelineStart = c.secondStart,
            .firstTokenTime = c.secondStart + 0.25,
            .inputAudioSeconds = 5,
            .modelLoading = 4,
            .encoderSpecializationTime = 1,
            .encoding = 0.5,
            .totalDecodingLoops = 10,
            .totalDecodingFallbacks = 2,
            .fullPipeline = c.secondFull };
        auto merged = Utilities::mergeResults({ result("", {}, "en", first), result("", {}, "en", second) })->timings();
        EXPECT_EQ(merged.fullPipeline, c.expectedFull) << c.name;
        EXPECT_EQ(merged.pipelineStart, 0.0) << c.name;
        EXPECT_EQ(merged.firstTokenTime, std::min(c.firstStart + 0.5, c.secondStart + 0.25)) << c.name;
        // Loading takes the larger of 3 and 4 and not their sum of 7.
        EXPECT_EQ(merged.modelLoading, 4.0) << c.name;
        // Both inputs hold 1, yet the merged value is 0: this field is neither summed nor carried
        // over.
        EXPECT_EQ(merged.encoderSpecializationTime, 0.0) << c.name;
        EXPECT_EQ(merged.inputAudioSeconds, 15.0) << c.name;
        // 0.25 and 0.5 are exact in binary, which is why the sum can be compared without a
        // tolerance.
        EXPECT_EQ(merged.encoding, 0.75) << c.name;
        EXPECT_EQ(merged.totalDecodingLoops, 50.0) << c.name;
        EXPECT_EQ(merged.totalDecodingFallbacks, 3.0) << c.name;
    }
}

TEST(TranscriptionUtilities, comparesWordListsByTheirNormalisedText)
{
    std::vector<WordTiming> first { word("Hello"), word("World") };
    std::vector<WordTiming> second { word(" hello"), word("world!"), word(" again") };
    auto prefix = Utilities::commonWordPrefix(first, second);
    // The matching words are returned as the second list spells them, so " hello" and "world!"
    // come back rather than "Hello" and "World".
    EXPECT_EQ(prefix, (std::vector<WordTiming> { second[0], second[1] }));
    EXPECT_EQ(Utilities::wordsAfterCommonPrefix(first, second), std::vector<WordTiming> { second[2] });
    EXPECT_TRUE(Utilities::commonWordPrefix({ word("a") }, { word("b") }).empty());
    EXPECT_TRUE(Utilities::commonWordPrefix({}, second).empty());
    // With nothing in the first list the common prefix is empty, and the whole second list counts
    // as new.
    EXPECT_EQ(Utilities::wordsAfterCommonPrefix({}, second), second);
}

TEST(TranscriptionUtilities, shiftsSegmentsAndListsThemAsLines)
{
    TranscriptionSegment original = segment(0, 0.2f, 1.0f, " Hi");
    original.words = std::vector<WordTiming> { { " Hi", {}, 0.2f, 1.0f, 1.0f } };
    TranscriptionSegment shifted = Utilities::offsetSegment(original, 1.5f);
    // The seek counts samples: 1.5 s x 16000 = 24000, added to a seek of 0.
    EXPECT_EQ(shifted.seek, 24'000);
    EXPECT_FLOAT_EQ(shifted.start, 1.7f);
    EXPECT_FLOAT_EQ(shifted.end, 2.5f);
    // Word times must move with their segment, otherwise they would lie outside its new range of
    // 1.7 to 2.5.
    EXPECT_FLOAT_EQ((*shifted.words)[0].start, 1.7f);
    EXPECT_EQ(Utilities::offsetSegment(original, 0.00009f).seek, 1); // 1.44 samples, truncated

    std::vector<TranscriptionSegment> segments { segment(0, 1.5f, 3.25f, " Hi") };
    // Two spaces follow the bracket: one from the line format and one from the text itself, which
    // is not trimmed.
    EXPECT_EQ(Utilities::segmentLines(segments, true), std::vector<std::string> { "[1.50 --> 3.25]  Hi" });
    EXPECT_EQ(Utilities::segmentLines(segments, false), std::vector<std::string> { " Hi" });
}
