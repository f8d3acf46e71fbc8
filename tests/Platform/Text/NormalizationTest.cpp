#include "Platform/Text/Normalization.h"

#include "Platform/Text/Utf16.h"

#include <gtest/gtest.h>

using namespace Platform::Text;

TEST(Normalization, composesCanonicallyInBothEncodingsAndKeepsComposedText)
{
    const std::string decomposed = "Cafe\xCC\x81 a\xCC\x8A"; // e + combining acute, a + combining ring
    const std::string composed = "Caf\xC3\xA9 \xC3\xA5"; // é, å
    EXPECT_EQ(normalizedNFC(decomposed), composed);
    EXPECT_EQ(normalizedNFC(composed), composed);
    EXPECT_EQ(normalizedNFC(utf16(decomposed)), utf16(composed));
    EXPECT_EQ(normalizedNFC(std::string()), "");
}

TEST(Utf16, convertsBothWaysAndStepsOverSurrogatePairs)
{
    const std::u16string text = utf16("a\xF0\x9F\x91\x8D"
                                      "b"); // a, thumbs up (a surrogate pair), b
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(scalarAt(text, 1), U'\U0001F44D');
    EXPECT_EQ(scalarAt(text, 2), U'\U0001F44D');
    EXPECT_EQ(nextScalarIndex(text, 1), 3u);
    EXPECT_EQ(previousScalarIndex(text, 3), 1u);
    EXPECT_EQ(previousScalarIndex(text, 0), 0u);
    EXPECT_EQ(utf8(text),
        "a\xF0\x9F\x91\x8D"
        "b");
    std::u16string built;
    appendScalar(built, U'\U0001F44D');
    EXPECT_EQ(built, text.substr(1, 2));
    EXPECT_EQ(utf16("\xFF"), u"\uFFFD"); // malformed UTF-8
}
