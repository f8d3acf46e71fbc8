/*
 * Checks compressionRatio for token ids and for text: repetition must score above 2.4, ordinary
 * ids near 1, and empty input differs between the two overloads.
 */
#include "Ventriq/Decoding/TextUtilities.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ventriq::TextUtilities;

TEST(TextUtilities, repeatedTokensCompressWellAndNoTokensGiveZero)
{
    // Ten ids count as 40 bytes, four each, and compress to 9, which gives about 4.44.
    EXPECT_FLOAT_EQ(compressionRatio(std::vector<std::int64_t>(10, 1)), 40.0f / 9.0f);
    EXPECT_GT(compressionRatio(std::vector<std::int64_t>(10, 1)), 2.4f);
    EXPECT_EQ(compressionRatio(std::vector<std::int64_t> {}), 0.0f);
    const std::vector<std::int64_t> sentence { 50364, 400, 2068, 3699, 21283, 16553, 670, 264, 14847, 3000 };
    EXPECT_LT(compressionRatio(sentence), 1.2f);
    EXPECT_GT(compressionRatio(sentence), 0.8f);
}

TEST(TextUtilities, textCompressesItsUtf8BytesAndEmptyTextIsInfinite)
{
    EXPECT_TRUE(std::isinf(compressionRatio(std::string_view {})));
    EXPECT_GT(compressionRatio(std::string_view("the the the the the the the the the the the the")), 2.4f);
}
