#include "TavrinMac/Views/MacHistoryView.h"

#include "Support/HistoryTestSupport.h"

#include "Platform/Store/StoreError.h"
#include "Support/Files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

std::vector<std::vector<std::string>> textsByDay(const MacHistoryView& pane)
{
    std::vector<std::vector<std::string>> days;
    for (const auto& group : pane.groupedByDay()) {
        days.emplace_back();
        for (const auto& transcript : group.items)
            days.back().push_back(transcript.text());
    }
    return days;
}

} // namespace

TEST(MacHistoryView, groupsByCalendarDayOfTheZoneNewestDayAndNewestDictationFirst)
{
    // Berlin moves its clocks forward on 29 March 2026: that day has 23 hours.
    HistoryRig rig(utc(2026, 3, 30, 8));
    rig.add("first minute of the short day", utc(2026, 3, 28, 23, 0, 0)); // 00:00:00 local
    rig.add("noon", utc(2026, 3, 29, 10));
    rig.add("last second of the short day", utc(2026, 3, 29, 21, 59, 59)); // 23:59:59 local
    rig.add("next midnight", utc(2026, 3, 29, 22, 0, 0)); // 00:00:00 local, 30 March
    rig.add("a day in February", utc(2026, 2, 14, 12));
    rig.pane->reload();

    EXPECT_EQ(textsByDay(*rig.pane),
        (std::vector<std::vector<std::string>> { { "next midnight" },
            { "last second of the short day", "noon", "first minute of the short day" }, { "a day in February" } }));
    const auto groups = rig.pane->groupedByDay();
    EXPECT_EQ(groups[0].day, utc(2026, 3, 29, 22));
    EXPECT_EQ(groups[1].day, utc(2026, 3, 28, 23));

    EXPECT_EQ(rig.pane->sectionTitle(groups[0].day), "Today");
    EXPECT_EQ(rig.pane->sectionHeading(groups[0].day), "TODAY");
    EXPECT_EQ(rig.pane->sectionHeading(groups[1].day), "YESTERDAY");
    EXPECT_EQ(rig.pane->sectionTitle(groups[2].day), "February 14, 2026");
    EXPECT_EQ(rig.pane->sectionHeading(groups[2].day), "FEBRUARY 14, 2026");

    // The same instants seen from New York fall on other days.
    HistoryRig newYork(utc(2026, 3, 30, 8), "en_US", "America/New_York");
    newYork.add("late on the 28th", utc(2026, 3, 29, 2));
    newYork.add("the 29th", utc(2026, 3, 29, 5));
    newYork.pane->reload();
    EXPECT_EQ(newYork.pane->sectionTitle(newYork.pane->groupedByDay()[0].day), "Yesterday");
    EXPECT_EQ(newYork.pane->sectionTitle(newYork.pane->groupedByDay()[1].day), "March 28, 2026");
}

TEST(MacHistoryView, totalsCountRecordingsAndWordsWithTheLocalesGrouping)
{
    std::string thousandWords;
    for (int i = 0; i < 999; ++i)
        thousandWords += "word ";
    for (const auto& [locale, expected] :
        { std::pair { "en_US", "3 recordings · 1,000 words" }, std::pair { "de_DE", "3 recordings · 1.000 words" } }) {
        SCOPED_TRACE(locale);
        HistoryRig rig(utc(2026, 3, 30, 8), locale);
        rig.pane->reload();
        EXPECT_TRUE(rig.pane->isEmpty());
        EXPECT_FALSE(rig.pane->subtitle());
        rig.add(thousandWords, utc(2026, 3, 30, 7));
        rig.add(" \n\t", utc(2026, 3, 30, 7, 30)); // blank: no words
        rig.add("one", utc(2026, 3, 30, 7, 31));
        EXPECT_EQ(rig.pane->totalWordCount(), 1000);
        EXPECT_EQ(rig.pane->subtitle(), expected);
    }
}

TEST(MacHistoryView, theSelectionOpensAListedTranscriptAndNamesNothingOnceItIsGone)
{
    HistoryRig rig(utc(2026, 3, 30, 8));
    const Transcript kept = rig.add("kept", utc(2026, 3, 30, 7));
    const Transcript gone = rig.add("gone", utc(2026, 3, 30, 7, 5));
    rig.pane->setSelectedTranscriptID(gone.id());
    ASSERT_TRUE(rig.pane->selectedTranscript());
    EXPECT_EQ(rig.pane->selectedTranscript()->text(), "gone");
    rig.store.removeAndSave(rig.store.allNewestFirst().front());
    EXPECT_FALSE(rig.pane->selectedTranscript()) << "an empty destination";
    rig.pane->setSelectedTranscriptID(kept.id());
    EXPECT_EQ(rig.pane->selectedTranscript()->text(), "kept");
}

TEST(MacHistoryView, aStoreWrittenWithoutTypeChecksShowsTheStoreErrorAndTheFileStaysAsItWas)
{
    // Schema 1.0.0, but a table made without STRICT that holds a text time and no duration.
    Tavrin::Testing::TemporaryFolder folder;
    const auto file = folder.path() / "default.store";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                  "CREATE TABLE tavrin_store_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                  "INSERT INTO tavrin_store_metadata VALUES ('schemaVersion', '1.0.0');"
                  "CREATE TABLE Transcript (id, text, createdAt, durationSeconds, language, source, audioFileName);"
                  "INSERT INTO Transcript VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'hello', "
                  "'2026-03-30', NULL, NULL, 'mac', NULL);",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    const std::string before = Tavrin::Testing::fileText(file);

    TranscriptStore store(file);
    Platform::Locale::LocaleFormatter formatter(Platform::Locale::Locale("en_US"), "Europe/Berlin");
    MacHistoryView pane({ store, formatter, [] { return utc(2026, 3, 30); } });
    pane.reload();
    ASSERT_TRUE(pane.loadError().has_value());
    EXPECT_NE(pane.loadError()->find(file.string()), std::string::npos) << *pane.loadError();
    EXPECT_TRUE(pane.isEmpty());
    // The pane keeps working: a second reload says the same.
    pane.reload();
    EXPECT_TRUE(pane.loadError().has_value());
    EXPECT_EQ(Tavrin::Testing::fileText(file), before);
}
