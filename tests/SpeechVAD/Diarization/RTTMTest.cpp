// RTTMTest.cpp - RTTM lines written and read back, whatever the process locale, and hostile lines skipped.
#include "SpeechVAD/Diarization/RTTM.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using AudioCommon::DiarizedSegment;
using namespace SpeechVAD;

// Switches the whole process to a comma-decimal locale for one test.
class GermanLocale {
public:
    GermanLocale()
        : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

void expectSegments(const std::vector<DiarizedSegment>& actual, const std::vector<DiarizedSegment>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].startTime, expected[i].startTime, 1e-4) << "segment " << i;
        EXPECT_NEAR(actual[i].endTime, expected[i].endTime, 1e-4) << "segment " << i;
        EXPECT_EQ(actual[i].speakerId, expected[i].speakerId) << "segment " << i;
    }
}

TEST(RTTM, WritesATurnAsTheTenFieldsJoinedBySingleSpaces)
{
    const std::vector<DiarizedSegment> segments { { 1.5f, 3.75f, 0 } };
    const auto turns = toRTTM(segments, "meet");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].filename, "meet");
    EXPECT_EQ(turns[0].speakerLabel, "speaker_0");
    EXPECT_EQ(turns[0].rttmLine(), "SPEAKER meet 1 1.500 2.250 <NA> <NA> speaker_0 <NA> <NA>");
    EXPECT_EQ(formatRTTM({}), "");
}

TEST(RTTM, RoundTripGivesTheSegmentsSortedWithSpeakersRenumberedInOrderOfAppearance)
{
    const std::vector<DiarizedSegment> segments { { 4.0f, 5.2f, 7 }, { 0.1234f, 2.0f, 3 }, { 2.5f, 3.0f, 7 },
        { 0.1234f, 1.0f, 9 } };
    const std::string text = formatRTTM(toRTTM(segments, "call"));
    EXPECT_EQ(text.find('\n'), text.find("\nSPEAKER call 1 0.123"));
    EXPECT_NE(text.back(), '\n');
    // Speaker 7 appears first in the text, then 3, then 9; equal starts keep the text's order.
    expectSegments(parseRTTM(text), { { 0.123f, 2.0f, 1 }, { 0.123f, 1.0f, 2 }, { 2.5f, 3.0f, 0 }, { 4.0f, 5.2f, 0 } });
}

TEST(RTTM, WritesAndReadsWithAPointUnderACommaDecimalLocale)
{
    const GermanLocale german;
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps";
    const std::vector<DiarizedSegment> segments { { 1.5f, 3.75f, 0 }, { 4.25f, 6.0f, 1 } };
    const std::string text = formatRTTM(toRTTM(segments, "meet"));
    EXPECT_EQ(text,
        "SPEAKER meet 1 1.500 2.250 <NA> <NA> speaker_0 <NA> <NA>\n"
        "SPEAKER meet 1 4.250 1.750 <NA> <NA> speaker_1 <NA> <NA>");
    expectSegments(parseRTTM(text), segments);
    // A comma is not a decimal separator in RTTM, whatever the locale says.
    EXPECT_TRUE(parseRTTM("SPEAKER meet 1 1,5 2 <NA> <NA> a <NA> <NA>").empty());
}

TEST(RTTM, SkipsLinesThatAreNotWellFormedAndGivesTheirSpeakersNoId)
{
    struct Case {
        const char* line;
        const char* why;
    };
    const Case skipped[] {
        { "SPEAKER f 1 1.0 2.0 <NA> <NA>", "seven fields" },
        { "SPEAKER f 1 abc 2.0 <NA> <NA> bad", "onset not a number" },
        { "SPEAKER f 1 1.5x 2.0 <NA> <NA> bad", "onset with trailing text" },
        { "SPEAKER f 1 1.0 nan <NA> <NA> bad", "duration not a number" },
        { "SPEAKER f 1 inf 2.0 <NA> <NA> bad", "infinite onset" },
        { "SPEAKER f 1 1.0 -2.0 <NA> <NA> bad", "negative duration" },
        { "SPEAKER f 1 -1.0 2.0 <NA> <NA> bad", "negative onset" },
        { "SPEAKER f 1 1e39 2.0 <NA> <NA> bad", "onset out of range" },
        { "SPEAKER f 1 3e38 3e38 <NA> <NA> bad", "end out of range" },
        { "LEXEME f 1 1.0 2.0 <NA> <NA> bad <NA> <NA>", "another type" },
    };
    for (const auto& c : skipped) {
        const std::string text = std::string(c.line) + "\nSPEAKER f 1 0.5 1.0 <NA> <NA> good <NA> <NA>";
        expectSegments(parseRTTM(text), { { 0.5f, 1.5f, 0 } });
        if (HasFailure()) {
            ADD_FAILURE() << c.why;
            return;
        }
    }
}

TEST(RTTM, ReadsEightFieldLinesWithBlanksAndTabsAndIgnoresFilesAndEmptyLines)
{
    const std::string text = "\n\t SPEAKER a 1 2.0\t1.0 x y alice  \n\nSPEAKER b 2 +1.0 0x1p1 <NA> <NA> bob\n";
    expectSegments(parseRTTM(text), { { 1.0f, 3.0f, 1 }, { 2.0f, 3.0f, 0 } });
}

} // namespace
