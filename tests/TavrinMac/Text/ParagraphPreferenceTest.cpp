#include "TavrinMac/Text/ParagraphPreference.h"

#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/StoredFlagCases.h"

#include <gtest/gtest.h>

using Platform::Foundation::MemoryPreferences;
using Platform::Foundation::PreferenceValue;
using TavrinMac::paragraphBreaksEnabled;

TEST(ParagraphPreference, onWhenAbsentOrUnreadableOtherwiseTheStoredFlag)
{
    for (const auto& [name, stored, expected] : Tavrin::Testing::onUnlessStoredFalseCases()) {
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

TEST(ParagraphPreference, theEnginesFunctionReadsTheStoreOnEachCallWithBreaksOnByDefault)
{
    MemoryPreferences preferences;
    auto enabled = TavrinMac::paragraphBreaksPreference(preferences);
    EXPECT_TRUE(enabled());
    preferences.setFlag("paragraphBreaksEnabled", false);
    EXPECT_FALSE(enabled());
    preferences.setString("paragraphBreaksEnabled", "no");
    EXPECT_TRUE(enabled()) << "a value of another type reads as absent";
}
