// ParakeetVocabulary: reading vocab.json and turning ids into text.
#include "ParakeetASR/ParakeetVocabulary.h"

#include "ParakeetTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using ParakeetASR::ParakeetVocabulary;

namespace {

// Gathers the keys into an ordered set, so a comparison does not depend on how the vocabulary
// stores its entries.
std::set<std::int64_t> ids(const ParakeetVocabulary& vocabulary)
{
    std::set<std::int64_t> result;
    for (const auto& entry : vocabulary.idToToken)
        result.insert(entry.first);
    return result;
}

} // namespace

TEST(ParakeetVocabulary, keepsOnlyMembersNamedByDecimalIds)
{
    const auto vocabulary = ParakeetVocabulary::parse(
        R"({"12": "a", "x": "b", "": "c", "+13": "d", "-1": "e", "12345678901234567890": "f",
            "1.5": "g", " 4": "h", "4 ": "i", "+-4": "j", "0x10": "k", "9223372036854775807": "l",
            "-9223372036854775808": "m", "9223372036854775808": "n"})");
    // The whole name has to be one integer with at most one sign: "+13" gives 13, while "+-4",
    // "1.5" and " 4" are dropped. Both ends of the 64-bit range are kept, and one past the top is
    // dropped, not clamped.
    EXPECT_EQ(ids(vocabulary),
        (std::set<std::int64_t> { 12, 13, -1, 9223372036854775807, std::numeric_limits<std::int64_t>::min() }));
    EXPECT_EQ(vocabulary.idToToken.at(13), "d");

    // Names of one number collapse into one entry.
    const auto collapsed = ParakeetVocabulary::parse(R"({"7": "a", "+7": "b", "007": "c"})");
    // Only the id is checked; which of the three texts survives is left open.
    EXPECT_EQ(ids(collapsed), (std::set<std::int64_t> { 7 }));
}

TEST(ParakeetVocabulary, decodesIdsIntoWordsAndTrimsHorizontalSpace)
{
    // Tab and newline are doubly escaped so that the parser sees JSON escapes, since raw control
    // characters are not allowed in JSON strings.
    const auto vocabulary = ParakeetVocabulary::parse(
        "{\"1\": \"\u2581hel\", \"2\": \"lo\", \"3\": \"\u2581world\", \"4\": \"\u2581\", \"5\": \"\\t\","
        " \"6\": \"\u00A0\u3000\", \"7\": \"\\n\", \"8\": \"a\u2581\u2581b\"}");
    // Unknown ids add nothing, and trimming follows the joining: 4, 1, 2, 4 gives "  hello " and
    // then "hello". A newline is not trimmed and shields the space behind it, and inner spaces
    // stay doubled.
    const std::pair<std::vector<std::int64_t>, std::string> cases[] = {
        { {}, "" },
        { { 99, -5 }, "" },
        { { 1, 2, 3 }, "hello world" },
        { { 1, 99, 2 }, "hello" },
        { { 4, 1, 2, 4 }, "hello" },
        { { 4 }, "" },
        { { 5, 6, 1, 6, 5 }, "hel" },
        { { 7, 1, 7 }, "\n hel\n" },
        { { 8 }, "a  b" },
    };
    for (const auto& [tokens, text] : cases)
        EXPECT_EQ(vocabulary.decode(tokens), text) << ::testing::PrintToString(tokens);
}

TEST(ParakeetVocabulary, unreadableFilesAndOtherJsonFail)
{
    Tavrin::Testing::TemporaryFolder folder;
    // The folder is still empty, so this fails on the missing file before any JSON is read.
    EXPECT_THROW(ParakeetVocabulary::load(folder.path() / "vocab.json"), std::filesystem::filesystem_error);
    for (const char* json : { "[\"a\"]", "{\"1\": 2}", "{\"1\": null}", "{\"1\": ", "\"text\"" }) {
        // Each pass overwrites the same file, as opening it for output truncates it.
        Tavrin::Testing::writeFiles(folder.path(), { { "vocab.json", json } });
        EXPECT_THROW(ParakeetVocabulary::load(folder.path() / "vocab.json"), nlohmann::json::exception) << json;
    }
    const auto shared
        = ParakeetVocabulary::load(Tavrin::Testing::testDataDir() / "fixtures/parakeet/tiny-random/vocab.json");
    EXPECT_EQ(shared.idToToken.size(), 40u);
    // Id 40 is the blank in the config.json of the same folder, and it leaves no text here.
    EXPECT_EQ(shared.decode(std::vector<std::int64_t> { 3, 1, 40, 9 }), "lofedo su");
}
