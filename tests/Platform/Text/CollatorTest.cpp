#include "Platform/Text/Collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Platform::Text;

TEST(Collator, sortsAsTheLocaleDoesRatherThanByBytes)
{
    std::vector<std::string> names { "Zulu", "\xC3\x96sterreich", "apple", "Banana" }; // Österreich
    const Collator german("de_DE");
    std::stable_sort(
        names.begin(), names.end(), [&german](const std::string& a, const std::string& b) { return german(a, b); });
    EXPECT_EQ(names, (std::vector<std::string> { "apple", "Banana", "\xC3\x96sterreich", "Zulu" }));
    const Collator swedish("sv-SE"); // Ö sorts after Z in Swedish
    EXPECT_TRUE(swedish.less("Zulu", "\xC3\x96sterreich"));
}
