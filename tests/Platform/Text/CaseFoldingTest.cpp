#include "Platform/Text/CaseFolding.h"

#include <gtest/gtest.h>

#include <string>

using namespace Platform::Text;

TEST(CaseFolding, foldsTheSameUnderEveryLocale)
{
    EXPECT_EQ(caseFolded("OFFLINE Network"), "offline network");
    EXPECT_EQ(caseFolded("Stra\xC3\x9F"
                         "e"),
        "strasse"); // ß folds to ss
    EXPECT_EQ(caseFolded(""), "");
}
