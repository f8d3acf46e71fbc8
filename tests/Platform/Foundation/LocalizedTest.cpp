#include "Platform/Foundation/Localized.h"

#include <gtest/gtest.h>

using Platform::Foundation::localized;

TEST(Localized, returnsTheEnglishKeyAndFillsPlaceholdersInOrder)
{
    EXPECT_EQ(localized("Download cancelled."), "Download cancelled.");
    EXPECT_EQ(localized("Not enough storage: %@ needed, %@ free.", { "2 GB", "500 MB" }),
        "Not enough storage: 2 GB needed, 500 MB free.");
    EXPECT_EQ(localized("%@%@", { "a" }), "a%@") << "a missing argument leaves its placeholder";
    EXPECT_EQ(localized("x %@", { "%@", "extra" }), "x %@") << "arguments are not scanned again";
}
