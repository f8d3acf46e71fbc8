#include "Platform/Text/CharacterProperties.h"

#include <gtest/gtest.h>

#include <string>

using namespace Platform::Text;

TEST(CharacterProperties, lettersAndNumbersOfAnyScriptButNotPunctuation)
{
    for (char32_t c : { U'a', U'Z', U'\u00E9', U'\u4E2D', U'7', U'\u0663', U'\u00BD' })
        EXPECT_TRUE(isLetterOrNumber(c)) << std::hex << unsigned(c);
    for (char32_t c : { U' ', U'-', U'.', U'\u2014', U'\U0001F44D' })
        EXPECT_FALSE(isLetterOrNumber(c)) << std::hex << unsigned(c);
}
