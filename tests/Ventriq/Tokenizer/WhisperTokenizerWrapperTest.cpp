// WhisperTokenizerWrapperTest.cpp - special tokens in the three vocabulary layouts, the fallbacks, language
// tokens, and splitting tokens into words.
#include "Ventriq/Tokenizer/WhisperTokenizerWrapper.h"

#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"
#include "Support/TemporaryFolder.h"
#include "Ventriq/Tokenizer/TokenizerLoading.h"
#include "Ventriq/Results/WhisperError.h"
#include "Support/WhisperVocabularyFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using Tavrin::Testing::WhisperLayout;
using Ventriq::SpecialTokens;
using Ventriq::WhisperTokenizerWrapper;

namespace {

const std::filesystem::path englishFolder
    = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/whisper/tokenizer-en";

// Loads the fixture on the first call and shares it from then on, as parsing a vocabulary of 51864
// entries for each test would be slow.
std::shared_ptr<AudioCommon::PretrainedTokenizer> englishLibraryTokenizer()
{
    static const auto tokenizer = AudioCommon::PretrainedTokenizer::fromFolder(englishFolder);
    return tokenizer;
}

// One const wrapper serves all tests that ask for it, the threaded one included, so no test may
// depend on state left in it.
const WhisperTokenizerWrapper& english()
{
    static const WhisperTokenizerWrapper wrapper(englishLibraryTokenizer(), englishFolder);
    return wrapper;
}

// Builds a new tokenizer from generated JSON on each call. Unlike english() it passes no folder to
// the wrapper.
WhisperTokenizerWrapper generated(WhisperLayout layout)
{
    return WhisperTokenizerWrapper(
        AudioCommon::PretrainedTokenizer::fromJson(Tavrin::Testing::whisperTokenizerJson(layout)));
}

// A vocabulary of a few texts that records every lookup.
class ListedVocabulary : public AudioCommon::Tokenizer {
public:
    explicit ListedVocabulary(std::map<std::string, int, std::less<>> ids)
        : m_ids(std::move(ids))
    {
    }
    // The tests with this vocabulary look only at ids resolved through tokenId, so the other
    // overrides return empty or zero results.
    std::vector<int> encode(const std::string&) const override { return {}; }
    std::string decode(const std::vector<int>&) const override { return {}; }
    std::optional<int> tokenId(std::string_view token) const override
    {
        // Recorded before the search, so texts that are missing show up in the list too.
        lookups.emplace_back(token);
        // The transparent comparator std::less<> lets the map be searched with a string_view
        // without building a string.
        auto found = m_ids.find(token);
        return found == m_ids.end() ? std::nullopt : std::optional<int>(found->second);
    }
    std::optional<std::string> tokenText(int) const override { return std::nullopt; }
    std::int64_t vocabularySize() const override { return 0; }

    // Mutable because tokenId is const. Nothing locks it, so this vocabulary is for use from one
    // thread.
    mutable std::vector<std::string> lookups;

private:
    std::map<std::string, int, std::less<>> m_ids;
};

// Strings token lists together in order, so that a test can write an input as the pieces it
// expects back.
std::vector<std::int64_t> joined(std::initializer_list<std::vector<std::int64_t>> parts)
{
    std::vector<std::int64_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Undoes a split into words, which lets a test check that no token was lost, doubled or moved.
std::vector<std::int64_t> flattened(const std::vector<std::vector<std::int64_t>>& lists)
{
    std::vector<std::int64_t> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

} // namespace

TEST(WhisperTokenizerWrapper, resolvesSpecialLanguageAndTimestampTokensInEveryLayout)
{
    struct Layout {
        const char* name;
        WhisperTokenizerWrapper tokenizer;
        SpecialTokens expected;
        std::size_t languages;
        std::int64_t vocabularySize;
    };
    // The empty braces of the multilingual row stand for a default SpecialTokens, whose values are
    // the ids of that layout. The ids after the languages move with the number of languages:
    // English-only has 50258 + 99 = 50357 for translate, v3 has 50259 + 100 = 50359.
    const std::vector<Layout> layouts {
        { "english only", english(),
            { .endToken = 50256,
                .englishToken = 50258,
                .noSpeechToken = 50361,
                .noTimestampsToken = 50362,
                .specialTokenBegin = 50256,
                .startOfPreviousToken = 50360,
                .startOfTranscriptToken = 50257,
                .timeTokenBegin = 50363,
                .transcribeToken = 50358,
                .translateToken = 50357,
                .whitespaceToken = 220 },
            99, 51864 },
        { "multilingual", generated(WhisperLayout::multilingual), {}, 99, 51865 },
        { "v3", generated(WhisperLayout::v3),
            { .endToken = 50257,
                .englishToken = 50259,
                .noSpeechToken = 50363,
                .noTimestampsToken = 50364,
                .specialTokenBegin = 50257,
                .startOfPreviousToken = 50362,
                .startOfTranscriptToken = 50258,
                .timeTokenBegin = 50365,
                .transcribeToken = 50360,
                .translateToken = 50359,
                .whitespaceToken = 220 },
            100, 51866 },
    };
    for (const Layout& layout : layouts) {
        const WhisperTokenizerWrapper& tokenizer = layout.tokenizer;
        EXPECT_EQ(tokenizer.specialTokens(), layout.expected) << layout.name;
        EXPECT_EQ(tokenizer.allLanguageTokens().size(), layout.languages) << layout.name;
        EXPECT_EQ(tokenizer.vocabularySize(), layout.vocabularySize) << layout.name;
        const SpecialTokens& special = tokenizer.specialTokens();
        EXPECT_TRUE(tokenizer.allLanguageTokens().contains(special.englishToken)) << layout.name;
        // English is one place after the start of transcript and German three, so in the
        // English-only layout "<|de|>" is 50257 + 3 = 50260.
        EXPECT_EQ(tokenizer.tokenId("<|de|>"), special.startOfTranscriptToken + 3) << layout.name;
        // Timestamps go in steps of 0.02 seconds: 1.00 is 50 steps after 0.00 and 30.00 is 1500
        // steps. The latter is the last id of each layout, such as 50363 + 1500 = 51863 out of
        // 51864.
        EXPECT_EQ(tokenizer.tokenId("<|1.00|>"), special.timeTokenBegin + 50) << layout.name;
        EXPECT_EQ(tokenizer.tokenText(special.timeTokenBegin + 1500), "<|30.00|>") << layout.name;
        // The vocabulary size is the first id out of range, and it gives no text instead of an
        // exception.
        EXPECT_EQ(tokenizer.tokenText(layout.vocabularySize), std::nullopt) << layout.name;
        EXPECT_EQ(tokenizer.encode("Hello world").size(), 2u) << layout.name;
        EXPECT_EQ(tokenizer.decode({ special.startOfTranscriptToken, special.englishToken }),
            std::string("<|startoftranscript|><|en|>"))
            << layout.name;
    }
    EXPECT_TRUE(generated(WhisperLayout::v3).tokenId("<|yue|>").has_value());
}

TEST(WhisperTokenizerWrapper, looksUpTheSpecialTextsInOrderAndFallsBackOnlyForMissingOnes)
{
    // The ten texts have ten different ids, so two fields that got each other's token would show
    // in the comparison below.
    auto complete = std::make_shared<ListedVocabulary>(
        std::map<std::string, int, std::less<>> { { "<|endoftext|>", 7 }, { "<|en|>", 8 }, { "<|nospeech|>", 9 },
            { "<|notimestamps|>", 10 }, { "<|startofprev|>", 11 }, { "<|startoftranscript|>", 12 }, { "<|0.00|>", 13 },
            { "<|transcribe|>", 14 }, { "<|translate|>", 15 }, { " ", 16 } });
    const WhisperTokenizerWrapper full(complete);
    // Only the first eleven lookups are compared, which leaves the constructor free to look up
    // more afterwards.
    const std::vector<std::string> specialLookups(complete->lookups.begin(), complete->lookups.begin() + 11);
    // "<|endoftext|>" is asked for twice because it supplies both endToken and specialTokenBegin.
    // "<|nocaptions|>" doesn't appear, since the newer name was found.
    EXPECT_EQ(specialLookups,
        (std::vector<std::string> { "<|endoftext|>", "<|en|>", "<|nospeech|>", "<|notimestamps|>", "<|endoftext|>",
            "<|startofprev|>", "<|startoftranscript|>", "<|0.00|>", "<|transcribe|>", "<|translate|>", " " }));
    // The values follow the field order of the struct, not the order of the ids: the second 7, in
    // fifth place, is specialTokenBegin.
    EXPECT_EQ(full.specialTokens(), (SpecialTokens { 7, 8, 9, 10, 7, 11, 12, 13, 14, 15, 16 }));

    const WhisperTokenizerWrapper empty(std::make_shared<ListedVocabulary>(std::map<std::string, int, std::less<>> {}));
    // An empty vocabulary is no error: each special token falls back to its default, while the set
    // of languages has no fallback and stays empty.
    EXPECT_EQ(empty.specialTokens(), SpecialTokens {});
    EXPECT_EQ(empty.specialTokens().noSpeechToken, 50362);
    EXPECT_EQ(empty.specialTokens().whitespaceToken, 220);
    EXPECT_TRUE(empty.allLanguageTokens().empty());

    // The older name of the no-speech token counts before the fixed id.
    const WhisperTokenizerWrapper older(std::make_shared<ListedVocabulary>(
        std::map<std::string, int, std::less<>> { { "<|nocaptions|>", 50361 }, { "<|endoftext|>", 50256 } }));
    // 50361 differs from the fallback 50362, so this result can only come from the older name.
    EXPECT_EQ(older.specialTokens().noSpeechToken, 50361);
    EXPECT_EQ(older.specialTokens().specialTokenBegin, older.specialTokens().endToken);
}

TEST(WhisperTokenizerWrapper, keepsOnlyTheLanguageTokensFoundAboveTheSpecialBegin)
{
    const WhisperTokenizerWrapper tokenizer(
        std::make_shared<ListedVocabulary>(std::map<std::string, int, std::less<>> { { "<|endoftext|>", 50000 },
            { "<|en|>", 50001 }, { "<|de|>", 50002 }, { "<|fr|>", 100 }, { "<|es|>", 50000 }, { "<|xx|>", 50003 } }));
    // French at 100 lies below the special begin of 50000, and Spanish lies exactly on it, which
    // isn't enough. "<|xx|>" is above it but names no known language. English and German remain.
    EXPECT_EQ(tokenizer.allLanguageTokens(), (std::set<std::int64_t> { 50001, 50002 }));
}

TEST(WhisperTokenizerWrapper, splitsEnglishIntoWordsThatCarryTheirLeadingSpace)
{
    const WhisperTokenizerWrapper& tokenizer = english();
    const SpecialTokens& special = tokenizer.specialTokens();
    const std::vector<std::int64_t> hello = tokenizer.encode(" Hello");
    const std::vector<std::int64_t> comma = tokenizer.encode(",");
    const std::vector<std::int64_t> world = tokenizer.encode(" world");
    const std::vector<std::int64_t> longWord = tokenizer.encode(" antidisestablishmentarianism");
    // A word of a single token would not show that later pieces without a leading space are joined
    // to the first.
    ASSERT_GT(longWord.size(), 1u);

    // A comma has no leading space either, yet it becomes a word of its own, so punctuation is an
    // exception to the joining.
    auto [words, tokens] = tokenizer.splitIntoWords(joined({ hello, comma, world }));
    EXPECT_EQ(words, (std::vector<std::string> { " Hello", ",", " world" }));
    EXPECT_EQ(tokens, (std::vector<std::vector<std::int64_t>> { hello, comma, world }));

    std::tie(words, tokens) = tokenizer.splitIntoWords(joined({ longWord, comma }));
    EXPECT_EQ(words, (std::vector<std::string> { " antidisestablishmentarianism", "," }));
    EXPECT_EQ(tokens.front(), longWord);

    // Special and timestamp tokens start words; a piece without a space is appended even to them.
    const std::vector<std::int64_t> rest = tokenizer.encode("Hello");
    // The bindings from above are assigned again through std::tie, as structured bindings can't be
    // declared twice in one scope.
    std::tie(words, tokens)
        = tokenizer.splitIntoWords(joined({ { special.startOfTranscriptToken, special.timeTokenBegin }, rest, world,
            { special.timeTokenBegin + 50, special.endToken } }));
    EXPECT_EQ(words,
        (std::vector<std::string> { "<|startoftranscript|>", "<|0.00|>Hello", " world", "<|1.00|>", "<|endoftext|>" }));
    // The token lists follow the words: the timestamp's id comes first, then the ids of the text
    // that was appended to it.
    EXPECT_EQ(tokens[1], joined({ { special.timeTokenBegin }, rest }));

    EXPECT_EQ(tokenizer.splitIntoWords({}), Ventriq::WhisperTokenizer::WordsAndTokens {});
}

TEST(WhisperTokenizerWrapper, groupsTextWithoutSpacesIntoWholeCharacters)
{
    const WhisperTokenizerWrapper& tokenizer = english();
    // The texts are UTF-8 without spaces. Their characters take three bytes each, so a byte-level
    // vocabulary may spread one character over several tokens.
    const std::vector<std::string> texts {
        "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99",
        "\xE6\x88\x91\xE4\xBB\xAC\xE5\x8E\xBB\xE5\x85\xAC\xE5\x9B\xAD\xE5\x90\xA7",
        "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8\xB1"
        "\xE0\xB8\x9A",
    };
    for (const std::string& text : texts) {
        const std::vector<std::int64_t> ids = tokenizer.encode(text);
        const auto [words, tokens] = tokenizer.splitIntoWords(ids);
        // Grouping by spaces would return a text without spaces as one word, so more than two
        // words show that another grouping was used.
        EXPECT_GT(words.size(), 2u) << text;
        std::string rejoined;
        for (const std::string& word : words) {
            // These bytes are U+FFFD, the replacement character. It would appear if a group ended
            // inside a character.
            EXPECT_EQ(word.find("\xEF\xBF\xBD"), std::string::npos) << text;
            rejoined += word;
        }
        EXPECT_EQ(rejoined, text);
        // Together with the rejoined text this shows that grouping only sets borders and keeps
        // both text and ids complete.
        EXPECT_EQ(flattened(tokens), ids) << text;
        EXPECT_EQ(tokenizer.splitIntoWords(ids), tokenizer.groupTokensByUnicode(ids)) << text;
    }
    // English with one Japanese word keeps the space grouping.
    const std::vector<std::int64_t> mixed = tokenizer.encode(" I like \xE5\xAF\xBF\xE5\x8F\xB8 a lot");
    // The grouping is chosen for the whole text: one word in another script doesn't switch the
    // sentence to grouping by characters.
    EXPECT_EQ(tokenizer.splitIntoWords(mixed), tokenizer.groupTokensBySpaces(mixed));
}

TEST(WhisperTokenizerWrapper, holdsBackTokensThatEndInsideACharacterAndDropsAnUnfinishedOne)
{
    const WhisperTokenizerWrapper tokenizer = generated(WhisperLayout::multilingual);
    const std::vector<std::int64_t> bytes = tokenizer.encode("\xE6\x97\xA5\xE6\x9C\xAC"); // two characters
    // Two characters of three bytes give six tokens. The test has to end here if not, because the
    // lines below index up to bytes[5].
    ASSERT_EQ(bytes.size(), 6u) << "one token per byte in this vocabulary";

    // The first and second tokens decode to an incomplete character and are held back; the third
    // completes it, and the three leave as one group. The same happens with the next three.
    auto [words, tokens] = tokenizer.groupTokensByUnicode(bytes);
    EXPECT_EQ(words, (std::vector<std::string> { "\xE6\x97\xA5", "\xE6\x9C\xAC" }));
    EXPECT_EQ(tokens,
        (std::vector<std::vector<std::int64_t>> {
            { bytes[0], bytes[1], bytes[2] }, { bytes[3], bytes[4], bytes[5] } }));

    // Cut at the end, the text itself shows a replacement character where the first byte of the cut
    // character stands, so that byte is a piece of its own; the byte after it completes nothing and is left.
    std::tie(words, tokens) = tokenizer.groupTokensByUnicode({ bytes.begin(), bytes.end() - 1 });
    EXPECT_EQ(words, (std::vector<std::string> { "\xE6\x97\xA5", "\xEF\xBF\xBD" }));
    // Of the five ids passed in, four come out, as bytes[4] is dropped. With text that ends inside
    // a character, the groups therefore don't add up to the input.
    EXPECT_EQ(tokens, (std::vector<std::vector<std::int64_t>> { { bytes[0], bytes[1], bytes[2] }, { bytes[3] } }));

    // A byte that can never be UTF-8 is a replacement character in the text too, so it stands.
    const std::int64_t lone = *tokenizer.tokenId(AudioCommon::ByteLevelBPE::byteToUnicode(0xFF));
    const std::vector<std::int64_t> a = tokenizer.encode("a");
    EXPECT_EQ(tokenizer.decode({ lone, a[0] }),
        "\xEF\xBF\xBD"
        "a");
    // This text is grouped by spaces, and since "a" has no leading space it joins the replacement
    // character before it in one word.
    std::tie(words, tokens) = tokenizer.splitIntoWords({ lone, a[0] });
    EXPECT_EQ(words,
        std::vector<std::string> { "\xEF\xBF\xBD"
                                   "a" });
    EXPECT_EQ(tokens, (std::vector<std::vector<std::int64_t>> { { lone, a[0] } }));
}

TEST(WhisperTokenizerWrapper, refusesAModelWhoseVocabularyDiffersFromTheTokenizers)
{
    EXPECT_NO_THROW(Ventriq::checkVocabularySize(english(), 51864));
    // Written as try and catch because both the kind and the full message are checked. If nothing
    // is thrown, ADD_FAILURE records it.
    try {
        Ventriq::checkVocabularySize(english(), 51865);
        ADD_FAILURE() << "a 51865-wide model was accepted with the English-only tokenizer";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error.kind(), Ventriq::WhisperError::Kind::tokenizerUnavailable);
        EXPECT_STREQ(
            error.what(), "The tokenizer has 51864 tokens but the model predicts 51865: they do not belong together");
    }
}

TEST(WhisperTokenizerWrapper, oneInstanceServesSeveralThreadsAtOnce)
{
    const WhisperTokenizerWrapper& tokenizer = english();
    const std::string text = " Hello, world \xE6\x97\xA5\xE6\x9C\xAC";
    // Worked out on this thread first, so the shared wrapper is already built when the others
    // start using it.
    const auto expected = tokenizer.splitIntoWords(tokenizer.encode(text));
    // Sized before any thread starts: each thread writes its own element, so no lock is needed and
    // the vector never reallocates under them.
    std::vector<Ventriq::WhisperTokenizer::WordsAndTokens> results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads are starting. The
    // rest is captured by reference and outlives the threads, which are joined below.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = tokenizer.splitIntoWords(tokenizer.encode(text)); });
    // All threads have to be joined before the results are read, and before the vector of threads
    // is destroyed, which would otherwise end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}
