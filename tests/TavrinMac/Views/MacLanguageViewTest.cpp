#include "TavrinMac/Views/MacLanguageView.h"

#include "Support/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace TavrinMac;
using namespace Tavrin::Testing;

TEST(MacLanguageView, listsTheActiveEnginesLanguagesNamedInTheirOwnLanguageWithTheSelectionChecked)
{
    CatalogRig rig;
    rig.systemSpeech = false; // Parakeet is then the active engine
    rig.preferences.setString("selectedLocaleIdentifier", "en_GB");
    EngineManager& manager = rig.start();
    ASSERT_EQ(manager.activeEngineID(), EngineID::parakeetTDT);
    MacLanguageView pane(manager);

    EXPECT_EQ(pane.headerText(), "Languages supported by Parakeet");
    const auto rows = pane.rows();
    ASSERT_EQ(rows.size(), 25u);
    auto row = [&](const std::string& identifier) {
        return *std::find_if(
            rows.begin(), rows.end(), [&](const LocaleRow& r) { return r.identifier() == identifier; });
    };
    EXPECT_EQ(row("de").name, "Deutsch");
    EXPECT_EQ(row("fr").name, "français");
    // en-GB is stored and only en is listed: the en row carries the check mark, and only it.
    EXPECT_TRUE(row("en").isSelected);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const LocaleRow& r) { return r.isSelected; }), 1);
    // Every row but the last has a divider below it.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].hasDividerBelow, i + 1 < rows.size()) << rows[i].identifier();

    // Clicking the checked en row keeps the more precise en-GB; another language replaces it.
    pane.select(row("en"));
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "en_GB");
    pane.select(row("de"));
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "de");
    const auto after = pane.rows();
    EXPECT_EQ(
        std::find_if(after.begin(), after.end(), [](const LocaleRow& r) { return r.isSelected; })->identifier(), "de");
}

TEST(MacLanguageView, showsTheEmptyStateUntilTheSystemEngineListsItsLanguages)
{
    CatalogRig rig;
    EngineManager& manager = rig.start();
    ASSERT_EQ(manager.activeEngineID(), EngineID::appleSpeechAnalyzer);
    MacLanguageView pane(manager);
    EXPECT_TRUE(pane.rows().empty());
    EXPECT_EQ(MacLanguageView::emptyStateText(), "Languages appear once a model is installed.");
    ASSERT_TRUE(pane.headerText());

    Platform::Async::startTask(rig.loop, manager.refreshAppleSpeechLocales());
    rig.settleAll();
    const auto rows = pane.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const LocaleRow& r) { return r.isSelected; }));
    EXPECT_FALSE(rows.back().hasDividerBelow);
}
