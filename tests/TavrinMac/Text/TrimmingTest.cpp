#include "TavrinMac/Text/Trimming.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using TavrinMac::trimmingWhitespaceAndNewlines;

TEST(Trimming, removesUnicodeSpacesAndLineBreaksOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "" }, { " \t\r\n\v\f", "" }, { "\xE3\x80\x80text\xE2\x80\x89", "text" }, // ideographic space, thin space
        { "\xC2\x85line\xE2\x80\xA9", "line" }, // next line, paragraph separator
        { "\xE2\x80\x8Bzero width\xE2\x80\x8B", "\xE2\x80\x8Bzero width\xE2\x80\x8B" }, // not white space
        { " a  b ", "a  b" }, { "\xFF tail ", "\xFF tail" }, // invalid UTF-8 stays
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(trimmingWhitespaceAndNewlines(input), expected) << input;
}
