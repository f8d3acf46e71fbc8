#include "TavrinMac/Text/ParagraphPreference.h"

#include "Platform/Foundation/MemoryPreferences.h"

#include <gtest/gtest.h>

using Platform::Foundation::MemoryPreferences;
using Platform::Foundation::PreferenceValue;
using TavrinMac::paragraphBreaksEnabled;

TEST(ParagraphPreference, onWhenAbsentOrUnreadableOtherwiseTheStoredFlag)
{
    const std::vector<std::tuple<std::string, std::optional<PreferenceValue>, bool>> cases {
        { "absent", std::nullopt, true },
        { "on", PreferenceValue(true), true },
        { "off", PreferenceValue(false), false },
        { "text", PreferenceValue("false"), true },
        { "integer", PreferenceValue(0), true },
    };
    for (const auto& [name, stored, expected] : cases) {
        MemoryPreferences preferences;
        if (stored)
            preferences.setValue("paragraphBreaksEnabled", *stored);
        EXPECT_EQ(paragraphBreaksEnabled(preferences), expected) << name;
    }
}

TEST(ParagraphPreference, readsTheStoreOnEachCall)
{
    MemoryPreferences preferences;
    EXPECT_TRUE(paragraphBreaksEnabled(preferences));
    preferences.setFlag("paragraphBreaksEnabled", false);
    EXPECT_FALSE(paragraphBreaksEnabled(preferences));
    preferences.remove("paragraphBreaksEnabled");
    EXPECT_TRUE(paragraphBreaksEnabled(preferences));
}
