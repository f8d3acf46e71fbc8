#include "Support/EngineManagerRig.h"
#include "TavrinMac/Engines/EngineError.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Locale::Locale;

namespace {

constexpr std::uint64_t memoryFloor = 5'000'000'000;

std::vector<EngineID> ids(const std::vector<EngineInfo>& rows)
{
    std::vector<EngineID> result;
    for (const EngineInfo& row : rows)
        result.push_back(row.id);
    return result;
}

const auto A = EngineID::appleSpeechAnalyzer;
const auto V = EngineID::ventriq;
const auto P = EngineID::parakeetTDT;

} // namespace

TEST(EngineManagerCatalog, rowsTextsAndRecommendations)
{
    const auto& rows = EngineManager::catalog();
    ASSERT_EQ(ids(rows), (std::vector<EngineID> { A, V, P }));
    EXPECT_EQ(rows[0].displayName, "System Speech");
    EXPECT_EQ(rows[0].description, "Built in · Live preview · Provided by the system");
    EXPECT_FALSE(rows[0].downloadSizeMB);
    EXPECT_FALSE(rows[0].installSpaceMB());
    EXPECT_TRUE(rows[0].supportedLocaleIDs.empty());
    EXPECT_EQ(rows[1].displayName, "Ventriq");
    // What this machine downloads and keeps, not the other platform's compressed folder.
    EXPECT_EQ(rows[1].description, "Most languages (99) · 1.62 GB download · 1.62 GB on disk");
    EXPECT_EQ(rows[1].downloadSizeMB, 1620);
    EXPECT_EQ(rows[1].installedSizeMB, 1620);
    EXPECT_EQ(rows[1].installSpaceMB(), 3240);
    EXPECT_EQ(rows[1].supportedLocaleIDs.size(), 100u);
    EXPECT_EQ(rows[2].displayName, "Parakeet");
    EXPECT_EQ(rows[2].description, "Runs on CPU · 25 languages · 2.4 GB download · 625 MB on disk");
    EXPECT_EQ(rows[2].downloadSizeMB, 2400);
    EXPECT_EQ(rows[2].installedSizeMB, 625);
    EXPECT_EQ(rows[2].installSpaceMB(), 3025);
    EXPECT_EQ(rows[2].supportedLocaleIDs.size(), 25u);

    for (const char* locale : { "ja_JP", "nb_NO", "", "xx" }) {
        EXPECT_TRUE(rows[0].isRecommendedFor(locale));
        EXPECT_TRUE(rows[1].isRecommendedFor(locale));
    }
    EXPECT_TRUE(rows[2].isRecommendedFor("de_CH"));
    EXPECT_TRUE(rows[2].isRecommendedFor("no_NO"));
    EXPECT_FALSE(rows[2].isRecommendedFor("nb_NO"));
    EXPECT_FALSE(rows[2].isRecommendedFor("ja_JP"));
    EXPECT_EQ(EngineManager::engineInfo(P)->id, P);
}

TEST(EngineManagerSelection, automaticChoiceAndCatalogueForEachCapabilityAndMemorySize)
{
    struct Case {
        bool systemSpeech;
        std::uint64_t memory;
        std::vector<std::string> installed;
        std::string locale;
        EngineID expected;
        std::vector<EngineID> catalogue;
    };
    const Case cases[] = {
        { false, memoryFloor + 1, {}, "en_US", P, { V, P } },
        { true, memoryFloor + 1, {}, "en_US", A, { A, V, P } },
        { true, memoryFloor + 1, {}, "ja_JP", A, { A, V, P } },
        { true, memoryFloor, {}, "ja_JP", A, { A, P } },
        { false, memoryFloor, {}, "ja_JP", P, { P } },
        { true, memoryFloor + 1, { "ventriq", "parakeetTDT" }, "en_US", V, { A, V, P } },
        { true, memoryFloor + 1, { "ventriq", "parakeetTDT" }, "ja_JP", V, { A, V, P } },
        { true, memoryFloor, { "ventriq", "parakeetTDT" }, "en_US", P, { A, P } },
        { false, memoryFloor, { "ventriq", "parakeetTDT" }, "ja_JP", P, { P } },
        // Whisper installed but not allowed: never chosen automatically.
        { true, memoryFloor, { "ventriq" }, "en_US", A, { A, P } },
        { false, memoryFloor, { "ventriq" }, "en_US", P, { P } },
        // The only installed downloadable engine wins even outside its languages.
        { true, memoryFloor + 1, { "parakeetTDT" }, "ja_JP", P, { A, V, P } },
        { true, memoryFloor + 1, { "parakeetTDT" }, "nb_NO", P, { A, V, P } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "system speech " << c.systemSpeech << ", memory " << c.memory << ", "
                                        << c.installed.size() << " installed, " << c.locale);
        EngineManagerRig rig;
        rig.systemSpeech = c.systemSpeech;
        rig.systemInfo.memoryBytes = c.memory;
        rig.storeInstalled(c.installed);
        rig.preferences.setString("selectedLocaleIdentifier", c.locale);
        EngineManager& manager = rig.start();
        EXPECT_EQ(manager.recommendedEngine(c.locale), c.expected);
        EXPECT_EQ(ids(manager.catalogEntries(c.locale)), c.catalogue);
        EXPECT_EQ(manager.installedEngines().contains(A), c.systemSpeech);
    }
}

TEST(EngineManagerSelection, activeEngineFallsBackToTheSystemEngineThenParakeetAndFailsWithoutAny)
{
    {
        EngineManagerRig rig;
        rig.systemSpeech = false;
        EngineManager& manager = rig.start();
        EXPECT_EQ(manager.activeEngineID(), P);
        EXPECT_FALSE(manager.appleEngine());
        EXPECT_THROW(manager.activeEngine(), EngineError);
        EXPECT_TRUE(ids(manager.catalogEntries("en_US")) == (std::vector<EngineID> { V, P }));
    }
    {
        EngineManagerRig rig;
        EngineManager& manager = rig.start();
        EXPECT_EQ(rig.factory->systemEnginesMade, 1);
        EXPECT_EQ(manager.activeEngineID(), A);
        EXPECT_EQ(manager.activeEngine(), manager.appleEngine());
    }
    {
        // Whisper is active but not loaded yet: the system engine stands in; without it, Parakeet.
        for (bool systemSpeech : { true, false }) {
            EngineManagerRig rig;
            rig.systemSpeech = systemSpeech;
            rig.store->installed = "/models/v";
            rig.storeInstalled({ "ventriq", "parakeetTDT" });
            EngineManager& manager = rig.start();
            ASSERT_EQ(manager.activeEngineID(), V);
            rig.run(manager.loadEngineIfInstalled(P));
            ASSERT_TRUE(manager.parakeetEngine());
            EXPECT_EQ(manager.activeEngine(), systemSpeech ? manager.appleEngine() : manager.parakeetEngine());
            rig.run(manager.loadEngineIfInstalled(V));
            EXPECT_EQ(manager.activeEngine(), manager.ventriqEngine());
        }
    }
}

TEST(EngineManagerSelection, manualOverrideIsHonouredOnlyWhenInstalled)
{
    EngineManagerRig rig;
    rig.systemInfo.memoryBytes = memoryFloor;
    rig.storeInstalled({ "ventriq" });
    rig.preferences.setString("manualEngineOverride", "ventriq");
    rig.preferences.setString("selectedLocaleIdentifier", "ja_JP");
    EngineManager& manager = rig.start();
    // Installed: used despite the memory rule and the language.
    EXPECT_EQ(manager.activeEngineID(), V);

    rig.changes.clear();
    manager.setManualEngineOverride(P);
    EXPECT_EQ(rig.preferences.string("manualEngineOverride"), "parakeetTDT");
    // Not installed: the automatic choice, and the repair measured against its (system) list.
    EXPECT_EQ(manager.activeEngineID(), A);
    EXPECT_EQ(rig.changes, std::vector<EngineManager::Property> { EngineManager::Property::manualEngineOverride });

    rig.changes.clear();
    const int writes = rig.preferences.writeCount();
    manager.setManualEngineOverride(P);
    EXPECT_TRUE(rig.changes.empty());
    manager.setManualEngineOverrideQuietly(std::nullopt);
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_FALSE(rig.preferences.contains("manualEngineOverride"));
    EXPECT_GT(rig.preferences.writeCount(), writes);
}

TEST(EngineManagerStartUp, malformedAndStalePreferencesAreHandledWithoutFailing)
{
    using Platform::Foundation::PreferenceList;
    using Platform::Foundation::PreferenceMap;
    const std::string whisper = *EngineManager::currentModelName(V);
    const std::string parakeet = *EngineManager::currentModelName(P);
    struct Case {
        const char* name;
        std::optional<Platform::Foundation::PreferenceValue> ids;
        std::optional<Platform::Foundation::PreferenceValue> models;
        std::set<EngineID> installed;
        bool preferencesRewritten;
    };
    const Case cases[] = {
        { "unknown names are skipped", PreferenceList { "ventriq", "otherEngine", "VENTRIQ" },
            PreferenceMap { { "ventriq", whisper }, { "other", "x" } }, { A, V }, false },
        { "a non-text element voids the list", PreferenceList { "ventriq", 3 },
            PreferenceMap { { "ventriq", whisper } }, { A }, false },
        { "a text instead of a list", Platform::Foundation::PreferenceValue("ventriq"),
            PreferenceMap { { "ventriq", whisper } }, { A }, false },
        { "a non-text model voids the map", PreferenceList { "ventriq", "parakeetTDT" },
            PreferenceMap { { "ventriq", whisper }, { "parakeetTDT", 1 } }, { A }, true },
        { "a stale model record", PreferenceList { "ventriq", "parakeetTDT" },
            PreferenceMap { { "ventriq", "openai_whisper-base" }, { "parakeetTDT", parakeet } }, { A, P }, true },
        { "no records at all", PreferenceList { "parakeetTDT" }, std::nullopt, { A }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineManagerRig rig;
        if (c.ids)
            rig.preferences.setValue("installedEngineIDs", *c.ids);
        if (c.models)
            rig.preferences.setValue("installedEngineModels", *c.models);
        rig.preferences.setString("manualEngineOverride", "whisper");
        EngineManager& manager = rig.start();
        EXPECT_EQ(manager.installedEngines(), c.installed);
        EXPECT_FALSE(manager.manualEngineOverride());
        std::vector<std::string> storedIDs
            = rig.preferences.stringList("installedEngineIDs").value_or(std::vector<std::string> {});
        if (c.preferencesRewritten) {
            std::vector<std::string> expected;
            for (EngineID id : c.installed)
                expected.emplace_back(rawValue(id));
            EXPECT_EQ(storedIDs, expected);
            EXPECT_TRUE(rig.preferences.map("installedEngineModels"));
        }
    }

    // A stale record stays in the records until the next download overwrites it.
    EngineManagerRig rig;
    rig.preferences.setList("installedEngineIDs", PreferenceList { "ventriq" });
    rig.preferences.setMap("installedEngineModels", PreferenceMap { { "ventriq", "openai_whisper-base" } });
    EngineManager& manager = rig.start();
    EXPECT_TRUE(manager.needsModelUpdate(V));
    EXPECT_EQ(manager.installedEngineModels().at(V), "openai_whisper-base");
    rig.run(manager.download(V));
    EXPECT_EQ(manager.installedEngineModels().at(V), whisper);
    EXPECT_TRUE(manager.installedEngines().contains(V));
}

TEST(EngineManagerStartUp, aStoredSystemOverrideIsDroppedWhereThereIsNoSystemEngine)
{
    for (bool systemSpeech : { true, false }) {
        EngineManagerRig rig;
        rig.systemSpeech = systemSpeech;
        rig.preferences.setString("manualEngineOverride", "appleSpeechAnalyzer");
        EngineManager& manager = rig.start();
        EXPECT_EQ(manager.manualEngineOverride().has_value(), systemSpeech);
        EXPECT_EQ(rig.preferences.contains("manualEngineOverride"), systemSpeech);
        EXPECT_EQ(rig.factory->systemEnginesMade, systemSpeech ? 1 : 0);
    }
}

TEST(EngineManagerLanguage, selectionKeepsRegionsRepairsToTheActiveListAndNotifiesOnlyOnChange)
{
    EngineManagerRig rig;
    rig.systemSpeech = false;
    rig.preferences.setString("selectedLocaleIdentifier", "de_CH");
    EngineManager& manager = rig.start();
    ASSERT_EQ(manager.activeEngineID(), P);
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "de_CH");
    EXPECT_EQ(manager.selectedLocale(), "de");

    manager.selectLocale(Locale("de"));
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "de_CH");
    EXPECT_TRUE(rig.changes.empty());
    manager.selectLocale(Locale("de_AT"));
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "de_AT");
    EXPECT_EQ(rig.preferences.string("selectedLocaleIdentifier"), "de_AT");
    EXPECT_EQ(rig.changes, std::vector<EngineManager::Property> { EngineManager::Property::selectedLocaleIdentifier });
    rig.changes.clear();
    manager.setSelectedLocaleIdentifier("de_AT");
    EXPECT_TRUE(rig.changes.empty());

    // Outside the list: the user's language when listed, else the first listed locale.
    rig.userLocale = "fr_FR";
    manager.setSelectedLocaleIdentifier("ja_JP");
    manager.repairSelectedLocale();
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "fr");
    rig.userLocale = "zh_CN";
    manager.setSelectedLocaleIdentifier("ja_JP");
    manager.repairSelectedLocale();
    EXPECT_EQ(manager.selectedLocaleIdentifier(), manager.supportedLocales(P).front().identifier());
}

TEST(EngineManagerLanguage, listsAreSortedByTheirOwnNamesAndTheSystemListComesFromTheRefresh)
{
    EngineManagerRig rig;
    rig.userLocale = "de_AT";
    rig.preferences.setString("selectedLocaleIdentifier", "fr_FR");
    EngineManager& manager = rig.start();
    // The system engine's list is still empty: the selection stays.
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "fr_FR");
    EXPECT_TRUE(manager.supportedLocales(A).empty());

    rig.run(manager.refreshAppleSpeechLocales());
    EXPECT_EQ(manager.appleSpeechLocaleIDs(), (std::set<std::string> { "de_DE", "en_GB", "en_US" }));
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "de_DE");
    std::vector<std::string> listed;
    for (const Locale& locale : manager.supportedLocales(A))
        listed.push_back(locale.identifier());
    // "Deutsch (Deutschland)", "English (United Kingdom)", "English (United States)".
    EXPECT_EQ(listed, (std::vector<std::string> { "de_DE", "en_GB", "en_US" }));

    std::vector<Locale> parakeet = manager.supportedLocales(P);
    ASSERT_EQ(parakeet.size(), 25u);
    auto position = [&](const std::string& id) {
        return std::find_if(parakeet.begin(), parakeet.end(), [&](const Locale& l) { return l.identifier() == id; })
            - parakeet.begin();
    };
    // Latin-script names before Greek and Cyrillic ones; "Deutsch" before "English" before "español".
    EXPECT_LT(position("de"), position("en"));
    EXPECT_LT(position("en"), position("es"));
    EXPECT_LT(position("sv"), position("el"));
    EXPECT_LT(position("el"), position("ru"));

    EngineManagerRig without;
    without.systemSpeech = false;
    EngineManager& other = without.start();
    without.run(other.refreshAppleSpeechLocales());
    EXPECT_TRUE(other.appleSpeechLocaleIDs().empty());
}
