// PunctuationMergingTest.cpp - opening and closing punctuation joined to the words around them.
#include "Ventriq/Segments/PunctuationMerging.h"

#include "Ventriq/Tokenizer/Constants.h"

#include <gtest/gtest.h>

using Ventriq::WordTiming;
using Ventriq::detail::mergePunctuation;
using Ventriq::detail::trimmingWhitespace;

namespace {

// The punctuation strings the engine passes.
constexpr std::string_view leading = Ventriq::Constants::leadingPunctuation;
constexpr std::string_view trailing = Ventriq::Constants::trailingPunctuation;

WordTiming word(std::string text, std::int64_t token, float start, float end, float probability = 0.5f)
{
    return { std::move(text), { token }, start, end, probability };
}

} // namespace

TEST(PunctuationMerging, openingPunctuationJoinsTheNextWordWithThatWordsTiming)
{
    const auto merged = mergePunctuation(
        { word(" (", 1, 0.0f, 0.2f, 0.3f), word(" hello", 2, 0.2f, 0.6f, 0.9f), word(" there", 3, 0.6f, 1.0f) },
        leading, trailing);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], (WordTiming { " ( hello", { 1, 2 }, 0.2f, 0.6f, 0.9f }));
    EXPECT_EQ(merged[1].word, " there");
}

TEST(PunctuationMerging, closingPunctuationJoinsThePreviousWordWithThatWordsTiming)
{
    const auto merged = mergePunctuation(
        { word(" hello", 1, 0.0f, 0.4f, 0.9f), word(",", 2, 0.4f, 0.5f, 0.2f), word(" world", 3, 0.5f, 1.0f) }, leading,
        trailing);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], (WordTiming { " hello,", { 1, 2 }, 0.0f, 0.4f, 0.9f }));
    EXPECT_EQ(merged[1].word, " world");
}

TEST(PunctuationMerging, aRunOfClosingMarksStaysWithTheWordBeforeIt)
{
    // ` "Hello` `.` `"`: both closing marks join the word; joining the quote onto the full stop alone
    // would drop the word and its token from the timings.
    const auto merged = mergePunctuation(
        { word(" \"Hello", 1, 0.0f, 0.5f, 0.8f), word(".", 2, 0.5f, 0.6f), word("\"", 3, 0.6f, 0.7f) }, leading,
        trailing);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], (WordTiming { " \"Hello.\"", { 1, 2, 3 }, 0.0f, 0.5f, 0.8f }));
}

TEST(PunctuationMerging, keepsPunctuationThatHasNothingToJoinOnlyWhenItIsNotPurePunctuation)
{
    struct Case {
        std::vector<WordTiming> words;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // A closing mark after a word that ends with a space stays apart, then is dropped as pure punctuation.
        { { word(" so ", 1, 0, 1), word("!", 2, 1, 2) }, { " so " } },
        // A first word that is opening punctuation without a leading space is not kept on its own.
        { { word("(", 1, 0, 1), word("hi", 2, 1, 2) }, { "hi" } },
        // An opening mark at the end has no word to join; with its space it is not a punctuation string.
        { { word(" hi", 1, 0, 1), word(" (", 2, 1, 2) }, { " hi", " (" } },
        // Empty words are dropped; an empty trimmed text is not taken for punctuation.
        { { word(" hi", 1, 0, 1), word("", 2, 1, 2), word(" ", 3, 2, 3) }, { " hi", " " } },
        { {}, {} },
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const auto& merged : mergePunctuation(c.words, leading, trailing))
            texts.push_back(merged.word);
        EXPECT_EQ(texts, c.expected);
    }
}

TEST(PunctuationMerging, trimsSpaceSeparatorsAndTabsButNotLineBreaks)
{
    EXPECT_EQ(trimmingWhitespace("\t\u00a0 ( \u3000"), "(");
    EXPECT_EQ(trimmingWhitespace("\n(\n"), "\n(\n");
    EXPECT_EQ(trimmingWhitespace("   "), "");
}
