#include "Platform/Text/Utf16.h"

#include <gtest/gtest.h>

#include <string>

using namespace Platform::Text;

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
