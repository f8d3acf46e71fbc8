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
