#include "Platform/Http/PercentEncoding.h"

#include <gtest/gtest.h>

using namespace Platform::Http;

TEST(PercentEncoding, encodesPerSet)
{
    EXPECT_EQ(percentEncode("dir/a b+c?#%.bin", PercentEncodeSet::path), "dir/a%20b+c%3F%23%25.bin");
    EXPECT_EQ(percentEncode("a/b c", PercentEncodeSet::pathSegment), "a%2Fb%20c");
    EXPECT_EQ(percentEncode("a=b&c d", PercentEncodeSet::queryValue), "a%3Db%26c%20d");
    EXPECT_EQ(percentEncode("\xC3\xA9", PercentEncodeSet::path), "%C3%A9");
    EXPECT_EQ(percentEncode("-._~Az09", PercentEncodeSet::queryValue), "-._~Az09");
}

TEST(PercentEncoding, decodesAndRoundTrips)
{
    EXPECT_EQ(percentDecode("a%2Fb%20c%c3%a9"), "a/b c\xC3\xA9");
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
    EXPECT_FALSE(percentDecode("100%"));
    EXPECT_FALSE(percentDecode("%4"));
    EXPECT_FALSE(percentDecode("%zz"));
    EXPECT_EQ(percentDecodeLenient("100% and %41%"), "100% and A%");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(percentDecode(percentEncode(all, PercentEncodeSet::path)), all);
}
