/*
 * Pins down the exact strings and counts that the transcript helpers produce for the history list
 * and the detail page. The first three tests feed in plain values and compare the results. The
 * last one also passes a LocaleFormatter with a set locale and time zone and a fixed "now", so its
 * results do not hang on the clock or settings of the machine. No state passes from one test to
 * another.
 */
#include "TavrinMac/Views/TranscriptFormats.h"

#include "Support/HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Locale::Locale;
using Platform::Locale::LocaleFormatter;

TEST(TranscriptFormats, durationsTruncateToWholeSecondsAndNonsenseReadsZero)
{
    // Minutes do not roll over into hours: 5400 s / 60 gives "90:00", and two digits are a
    // minimum, so 6000 s gives "100:00". 1e300 is finite but fits no integer type, so a check for
    // NaN and infinity alone would not be enough before the cast.
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        { 0, "00:00" },
        { 59.9, "00:59" },
        { 60, "01:00" },
        { 75.9, "01:15" },
        { 5400, "90:00" },
        { 6000, "100:00" },
        { std::numeric_limits<double>::quiet_NaN(), "00:00" },
        { std::numeric_limits<double>::infinity(), "00:00" },
        { -3, "00:00" },
        { 1e300, "00:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TranscriptFormats::durationText(c.seconds), c.expected);
    }
}

TEST(TranscriptFormats, wordsAreRunsOfCharactersWithoutWhiteSpace)
{
    // Leading, trailing and repeated white space adds no empty words, and U+2028, the line
    // separator, counts as white space. Apostrophes and hyphens do not split a word.
    const struct {
        const char* text;
        std::int64_t words;
    } cases[] = {
        { "  a  b\n\n c ", 3 },
        { "", 0 },
        { " \t\n\u2028", 0 },
        { "a\u00a0b", 2 }, // a no-break space separates
        { "Grüße,\u3000世界", 2 }, // so does an ideographic space
        { "don't-stop", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TranscriptFormats::wordCount(c.text), c.words);
    }
}

TEST(TranscriptFormats, previewsJoinParagraphsAndStandInForBlankTexts)
{
    EXPECT_EQ(TranscriptFormats::preview("").text, "No transcription");
    EXPECT_TRUE(TranscriptFormats::preview("").isPlaceholder);
    EXPECT_TRUE(TranscriptFormats::preview(" \n  ").isPlaceholder);
    EXPECT_EQ(TranscriptFormats::preview("one\n\ntwo\nthree").text, "one two\nthree");
    EXPECT_FALSE(TranscriptFormats::preview("one\n\ntwo").isPlaceholder);
    // The first two line feeds become one space and the third stays, as pairs are replaced from
    // left to right without overlap. Four line feeds are therefore two pairs and give two spaces.
    EXPECT_EQ(TranscriptFormats::preview(" a\n\n\nb ").text, " a \nb ") << "untrimmed, three line feeds";
    EXPECT_EQ(TranscriptFormats::joiningBlankLines("\n\n\n"), " \n");
    EXPECT_EQ(TranscriptFormats::joiningBlankLines("\n\n\n\n"), "  ");
}

TEST(TranscriptFormats, rowsShowHowLongAgoTodayAndTheClockTimeBefore)
{
    // Berlin is two hours ahead of UTC from the morning of 29 March 2026, so 07:41 UTC reads 9:41
    // below.
    const LocaleFormatter us(Locale("en_US"), "Europe/Berlin");
    const LocaleFormatter german(Locale("de_DE"), "Europe/Berlin");
    const Date now = utc(2026, 3, 30, 12);
    EXPECT_EQ(TranscriptFormats::rowTime(us, utc(2026, 3, 30, 10), now), "2 hours ago");
    EXPECT_EQ(TranscriptFormats::rowTime(us, utc(2026, 3, 30, 11, 55), now), "5 minutes ago");
    // The day before "now" gets a clock time. The character before AM is U+202F, a narrow no-break
    // space, so a plain space would not match.
    EXPECT_EQ(TranscriptFormats::rowTime(us, utc(2026, 3, 29, 7, 41), now), "9:41\u202fAM");
    EXPECT_EQ(TranscriptFormats::rowTime(german, utc(2026, 3, 29, 7, 41), now), "09:41");
    EXPECT_EQ(TranscriptFormats::detailDate(us, utc(2026, 3, 29, 7, 41)), "03/29/2026");
    EXPECT_EQ(TranscriptFormats::detailDate(german, utc(2026, 3, 29, 7, 41)), "29.03.2026");
    EXPECT_EQ(TranscriptFormats::wordsText(us, 1), "1 words");
    // The grouping mark follows the locale, while the noun stays English.
    EXPECT_EQ(TranscriptFormats::wordsText(german, 12345), "12.345 words");
}
