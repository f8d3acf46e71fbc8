#include "Platform/Text/CharacterBreaks.h"

#include "Platform/Text/Utf16.h"

#include <gtest/gtest.h>

using namespace Platform::Text;

TEST(CharacterBreaks, countsUserPerceivedCharactersAndFindsTheLastOne)
{
    CharacterBreaks breaks;
    // e + combining acute, thumbs up + skin tone modifier, x: three characters in seven code units.
    const std::u16string text = utf16("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                                      "x");
    EXPECT_EQ(breaks.count(text), 3);
    EXPECT_EQ(breaks.lastCharacterStart(text), 6u);
    EXPECT_EQ(breaks.lastCharacterStart(utf16("ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 2u);
    EXPECT_EQ(breaks.count(u""), 0);
}
