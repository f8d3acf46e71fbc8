// ConstantsTest.cpp - the language table and the punctuation sets.
#include "Ventriq/Tokenizer/Constants.h"

#include "AudioCommon/Tokenizers/GraphemeClusters.h"

#include <gtest/gtest.h>

namespace Constants = Ventriq::Constants;

TEST(Constants, languageTableHasEveryNameOnceAndTheHundredCodes)
{
    const auto& table = Constants::languageCodesByName();
    // 112 names lead to 100 codes, so some codes have several names: "haitian creole" and
    // "haitian" both give "ht".
    EXPECT_EQ(table.size(), 112u);
    EXPECT_EQ(Constants::languageCodes().size(), 100u);
    const std::vector<std::pair<std::string, std::string>> rows { { "english", "en" }, { "haitian creole", "ht" },
        { "haitian", "ht" }, { "burmese", "my" }, { "myanmar", "my" }, { "castilian", "es" }, { "mandarin", "zh" },
        { "cantonese", "yue" }, { "hawaiian", "haw" }, { "javanese", "jw" }, { "valencian", "ca" },
        { "letzeburgesch", "lb" }, { "moldovan", "ro" }, { "sundanese", "su" } };
    for (const auto& [name, code] : rows)
        EXPECT_EQ(table.at(name), code) << name;
    // The names keep to lower-case ASCII letters and spaces, and each code they lead to must also
    // be in the separate code set.
    for (const auto& [name, code] : table) {
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz "), std::string::npos) << name;
        EXPECT_TRUE(Constants::languageCodes().contains(code));
    }
}

// Locale codes that the vocabulary spells otherwise reach its language tokens; every mapped code is
// one of the table's.
TEST(Constants, localeCodesBecomeTheVocabularysLanguageCodes)
{
    // The pair with "NB" shows that upper case is accepted and comes back in lower case. An
    // unknown code such as "xx" and an empty one come back unchanged instead of failing.
    const std::pair<const char*, const char*> cases[] = { { "nb", "no" }, { "jv", "jw" }, { "fil", "tl" },
        { "iw", "he" }, { "in", "id" }, { "ji", "yi" }, { "mo", "ro" }, { "cmn", "zh" }, { "de", "de" }, { "NB", "no" },
        { "haw", "haw" }, { "xx", "xx" }, { "", "" } };
    for (const auto& [locale, vocabulary] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(Ventriq::Constants::vocabularyLanguageCode(locale), vocabulary);
        // The codes that are merely passed through are left out here, as only real results have to
        // be in the code set.
        if (std::string(vocabulary) != "xx" && *vocabulary) {
            EXPECT_EQ(Ventriq::Constants::languageCodes().count(vocabulary), 1u);
        }
    }
}

TEST(Constants, punctuationSetsHoldTheirCharacters)
{
    // Each set is one string, so it is split by grapheme clusters: a character such as U+3002
    // takes three bytes in UTF-8 and would fall apart if split by bytes.
    const auto characters = [](std::string_view text) {
        std::vector<std::string> out;
        for (std::string_view character : AudioCommon::graphemeClusters(text))
            out.emplace_back(character);
        return out;
    };
    EXPECT_EQ(characters(Constants::leadingPunctuation),
        (std::vector<std::string> { "\"", "'", "\u201C", "\u00A1", "\u00BF", "(", "[", "{", "-" }));
    EXPECT_EQ(characters(Constants::trailingPunctuation),
        (std::vector<std::string> { "\"", "'", ".", "\u3002", ",", "\uFF0C", "!", "\uFF01", "?", "\uFF1F", ":",
            "\uFF1A", "\u201D", ")", "]", "}", "\u3001" }));
    const std::string_view token = "<|en|>";
    // In "<|en|>" the first character that is no delimiter is at 2 and the last at 3, so the
    // substring starts at 2 and has length 2.
    const std::size_t first = token.find_first_not_of(Constants::tokenDelimiterCharacters);
    const std::size_t last = token.find_last_not_of(Constants::tokenDelimiterCharacters);
    EXPECT_EQ(token.substr(first, last - first + 1), "en");
}
