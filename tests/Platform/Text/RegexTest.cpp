#include "Platform/Text/Regex.h"

#include <gtest/gtest.h>

using Platform::Text::Regex;

TEST(Regex, findsEveryMatchAsUtf16RangesWithTheChosenCaseSensitivity)
{
    // A surrogate pair before the matches shifts them by two code units.
    const std::u16string text = u"\U0001F44D Dog dog DOG";
    const Regex sensitive(u"dog");
    ASSERT_TRUE(sensitive.isValid());
    ASSERT_EQ(sensitive.matches(text).size(), 1u);
    EXPECT_EQ(sensitive.matches(text)[0].start, 7u);

    const Regex insensitive(u"(?<![\\p{L}\\p{N}])dog(?![\\p{L}\\p{N}])", Regex::CaseSensitivity::insensitive);
    const auto found = insensitive.matches(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].start, 3u);
    EXPECT_EQ(found[0].length, 3u);
    EXPECT_EQ(found[2].start, 11u);
    EXPECT_TRUE(insensitive.matches(u"dogs hotdog").empty());
}

TEST(Regex, anInvalidPatternMatchesNothingAndEmptyMatchesStopTheSearch)
{
    const Regex invalid(u"(unclosed");
    EXPECT_FALSE(invalid.isValid());
    EXPECT_TRUE(invalid.matches(u"(unclosed").empty());
    EXPECT_TRUE(Regex(u"x*").matches(u"abc").empty());
}
