#include "TavrinMac/Shell/MainPane.h"

#include "Platform/Foundation/MemoryPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TavrinMac;

TEST(MainPane, rawValuesTitlesAndSymbolsFollowTheSidebarOrder)
{
    struct Row {
        MainPane pane;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const std::vector<Row> rows { { MainPane::history, "history", "History", "clock" },
        { MainPane::models, "models", "Models", "cpu" }, { MainPane::language, "language", "Language", "globe" },
        { MainPane::settings, "settings", "Settings", "gearshape" } };
    ASSERT_EQ(MainPanes::allCases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(MainPanes::allCases[i], rows[i].pane);
        EXPECT_EQ(MainPanes::rawValue(rows[i].pane), rows[i].raw);
        EXPECT_EQ(MainPanes::title(rows[i].pane), rows[i].title);
        EXPECT_EQ(MainPanes::symbolName(rows[i].pane), rows[i].symbol);
        EXPECT_EQ(MainPanes::fromRawValue(rows[i].raw), rows[i].pane);
    }
}

TEST(MainPane, onlyTheExactRawValuesMakeAPane)
{
    for (const char* raw : { "History", "", "HISTORY", " models", "settings ", "panes" })
        EXPECT_EQ(MainPanes::fromRawValue(raw), std::nullopt) << '"' << raw << '"';
}

TEST(MainPane, aStoredTextThatNamesNoPaneMeansHistoryAndIsKept)
{
    Platform::Foundation::MemoryPreferences preferences;
    EXPECT_EQ(MainPanes::current(preferences), MainPane::history) << "a fresh installation starts on history";
    for (const char* stored : { "History", "" }) {
        preferences.setString(MainPanes::preferenceKey, stored);
        EXPECT_EQ(MainPanes::current(preferences), MainPane::history);
        EXPECT_EQ(preferences.string(MainPanes::preferenceKey), std::string(stored)) << "the stored value stays";
    }
    preferences.setInteger(MainPanes::preferenceKey, 2);
    EXPECT_EQ(MainPanes::current(preferences), MainPane::history) << "a value of another type names no pane";
    MainPanes::store(preferences, MainPane::language);
    EXPECT_EQ(preferences.string(MainPanes::preferenceKey), std::string("language"));
    EXPECT_EQ(MainPanes::current(preferences), MainPane::language);
}
