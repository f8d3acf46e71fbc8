// CumulativeTextTest.cpp - how a partial result is split into the settled prefix and the new tail.
#include "TavrinMac/Dictation/CumulativeText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using TavrinMac::textAfterSettledPrefix;

namespace {

struct PrefixCase {
    const char* name;
    std::string text;
    std::string settled;
    std::optional<std::string> tail;
};

} // namespace

TEST(CumulativeText, tailAfterTheSettledPrefixCountsUserPerceivedCharacters)
{
    const std::string composedCafe = "caf\xC3\xA9"; // U+00E9
    const std::string decomposedCafe = "cafe\xCC\x81"; // e + U+0301
    const std::string thumbsUp = "\xF0\x9F\x91\x8D";
    const std::string mediumSkin = "\xF0\x9F\x8F\xBD";
    const std::string man = "\xF0\x9F\x91\xA8";
    const std::string zwj = "\xE2\x80\x8D";
    const std::string family = man + zwj + "\xF0\x9F\x91\xA9" + zwj + "\xF0\x9F\x91\xA7";

    const PrefixCase cases[] = {
        { "empty settled text always matches", "hello world", "", "hello world" },
        { "both empty", "", "", "" },
        { "the tail keeps its leading space", "hello world", "hello", " world" },
        { "the whole text settled", "hello", "hello", "" },
        { "settled text longer than the text", "hello", "hello world", std::nullopt },
        { "a different beginning", "help me", "hello", std::nullopt },
        { "case matters", "Hello world", "hello", std::nullopt },
        { "decomposed text after a composed prefix", decomposedCafe + " au lait", composedCafe, " au lait" },
        { "composed text after a decomposed prefix", composedCafe + " noir", decomposedCafe, " noir" },
        { "a prefix ending before a combining mark", decomposedCafe + " x", "cafe", std::nullopt },
        { "a prefix ending inside an emoji modifier sequence", thumbsUp + mediumSkin + " ok", thumbsUp, std::nullopt },
        { "a prefix ending inside a joined emoji sequence", family + " hi", man, std::nullopt },
        { "a whole joined emoji sequence", family + " hi", family, " hi" },
        { "multi-byte characters count once each", "\xC3\xBC\xC3\xB6 und", "\xC3\xBC\xC3\xB6", " und" },
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textAfterSettledPrefix(c.text, c.settled), c.tail);
    }
}
