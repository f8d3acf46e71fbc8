#include "Platform/Foundation/MemoryPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Platform::Foundation;

TEST(Preferences, typedReadersTreatOtherTypesAsAbsent)
{
    MemoryPreferences preferences({
        { "text", PreferenceValue("hello") },
        { "flag", PreferenceValue(true) },
        { "integer", PreferenceValue(42) },
        { "double", PreferenceValue(2.5) },
        { "list", PreferenceValue(PreferenceList { "a", 1 }) },
        { "map", PreferenceValue(PreferenceMap { { "k", "v" } }) },
        { "data", PreferenceValue(PreferenceData { 1, 2 }) },
    });
    const std::vector<std::string> keys { "text", "flag", "integer", "double", "list", "map", "data", "missing" };
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(preferences.string(key).has_value(), key == "text");
        EXPECT_EQ(preferences.flag(key).has_value(), key == "flag");
        EXPECT_EQ(preferences.integer(key).has_value(), key == "integer");
        EXPECT_EQ(preferences.number(key).has_value(), key == "double" || key == "integer");
        EXPECT_EQ(preferences.list(key).has_value(), key == "list");
        EXPECT_EQ(preferences.stringList(key).has_value(), key == "list");
        EXPECT_EQ(preferences.map(key).has_value(), key == "map");
        EXPECT_EQ(preferences.stringMap(key).has_value(), key == "map");
        EXPECT_EQ(preferences.data(key).has_value(), key == "data");
        EXPECT_EQ(preferences.contains(key), key != "missing");
    }
    EXPECT_EQ(preferences.number("integer"), 42.0);
    EXPECT_EQ(preferences.integer("double"), std::nullopt);
}

TEST(Preferences, stringListAndStringMapSkipElementsOfOtherTypes)
{
    MemoryPreferences preferences;
    preferences.setList("installedEngineIDs",
        { "ventriq", 7, PreferenceValue(PreferenceList { "nested" }), "parakeetTDT", true,
            PreferenceValue(PreferenceMap {}) });
    preferences.setMap("installedEngineModels", { { "ventriq", "large" }, { "odd", 3 }, { "parakeetTDT", "v3" } });

    EXPECT_EQ(preferences.stringList("installedEngineIDs"), (std::vector<std::string> { "ventriq", "parakeetTDT" }));
    EXPECT_EQ(preferences.list("installedEngineIDs")->size(), 6u);
    EXPECT_EQ(preferences.stringMap("installedEngineModels"),
        (std::map<std::string, std::string> { { "parakeetTDT", "v3" }, { "ventriq", "large" } }));
}

TEST(Preferences, writersReplaceValuesOfAnyTypeAndRemoveDeletes)
{
    MemoryPreferences preferences;
    preferences.setString("key", "text");
    preferences.setInteger("key", 5);
    EXPECT_EQ(preferences.string("key"), std::nullopt);
    EXPECT_EQ(preferences.integer("key"), 5);
    preferences.setStringList("list", { "a", "b" });
    EXPECT_EQ(preferences.stringList("list"), (std::vector<std::string> { "a", "b" }));
    preferences.remove("key");
    EXPECT_FALSE(preferences.contains("key"));
    EXPECT_EQ(preferences.integer("key"), std::nullopt);
}

TEST(Preferences, observersHearOnlyRealChangesOfTheirKey)
{
    MemoryPreferences preferences;
    std::vector<std::string> heard;
    auto observation = preferences.observe("flag", [&](const std::string& key) {
        heard.push_back(key + "=" + (preferences.flag(key).value_or(false) ? "on" : "off"));
    });

    preferences.setFlag("flag", true);
    preferences.setFlag("flag", true); // same value: silent
    preferences.setFlag("other", true); // other key: silent
    preferences.setFlag("flag", false);
    preferences.remove("flag");
    preferences.remove("flag"); // already absent: silent
    EXPECT_EQ(heard, (std::vector<std::string> { "flag=on", "flag=off", "flag=off" }));
    EXPECT_EQ(preferences.writeCount(), 4);

    observation.reset();
    preferences.setFlag("flag", true);
    EXPECT_EQ(heard.size(), 3u);
}

TEST(Preferences, anObserverRemovedDuringANotificationIsNotCalledAgain)
{
    MemoryPreferences preferences;
    int firstCalls = 0;
    int secondCalls = 0;
    PreferenceObservation second;
    auto first = preferences.observe("key", [&](const std::string&) {
        ++firstCalls;
        second.reset();
        preferences.setInteger("echo", firstCalls); // writing from a callback is allowed
    });
    second = preferences.observe("key", [&](const std::string&) { ++secondCalls; });

    preferences.setInteger("key", 1);
    preferences.setInteger("key", 2);
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(preferences.integer("echo"), 2);
}

TEST(Preferences, anObservationMayOutliveItsStore)
{
    int calls = 0;
    PreferenceObservation observation;
    {
        MemoryPreferences preferences;
        observation = preferences.observe("key", [&](const std::string&) { ++calls; });
        preferences.setInteger("key", 1);
    }
    // The store is gone: resetting touches nothing of it (AddressSanitizer would see it) and calls nobody.
    observation.reset();
    EXPECT_EQ(calls, 1);
}
