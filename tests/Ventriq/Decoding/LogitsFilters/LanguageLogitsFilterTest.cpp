// LanguageLogitsFilterTest.cpp - only language tokens stay possible once sampling begins.
#include "Ventriq/Decoding/LogitsFilters/LanguageLogitsFilter.h"

#include "Ventriq/LogitsTestArrays.h"
#include "Ventriq/TinyVocabulary.h"

#include <gtest/gtest.h>

using namespace Tavrin::Testing;
using Ventriq::LanguageLogitsFilter;

// The filter compares the sequence length with its sample begin, here 1: an empty sequence is left
// alone, lengths 1 and 2 are both filtered.
TEST(LanguageLogitsFilter, leavesOnlyLanguageTokensFromTheSampleBeginOn)
{
    LanguageLogitsFilter filter({ 12, 13 }, tinyVocabularySize, 1);
    // The complement of the language list is worked out at construction, so it holds every id but
    // 12 and 13.
    EXPECT_EQ(filter.nonLanguageTokenIndexes().size(), std::size_t(tinyVocabularySize - 2));
    std::set<std::int64_t> allButLanguages = idRange(0, tinyVocabularySize);
    allButLanguages.erase(12);
    allButLanguages.erase(13);

    for (auto layout : { LogitsLayout::dense, LogitsLayout::padded }) {
        auto logits = logitsArray(std::vector<float>(tinyVocabularySize, 1.0f), layout);
        filter.filterLogits(logits, {});
        EXPECT_TRUE(forbiddenIds(logits).empty()) << "before the sample begin nothing changes";

        for (const std::vector<std::int64_t>& tokens : { std::vector<std::int64_t> { 11 }, { 11, 12 } }) {
            // The filter writes into the array it is given, so each sequence needs fresh logits.
            logits = logitsArray(std::vector<float>(tinyVocabularySize, 1.0f), layout);
            filter.filterLogits(logits, tokens);
            EXPECT_EQ(forbiddenIds(logits), allButLanguages);
            EXPECT_TRUE(paddingIsUntouched(logits));
        }
    }
}

// The filter is told of eight more ids than the array has. Those ids must be skipped, and padded
// logits would show a stray write in the slots between elements.
TEST(LanguageLogitsFilter, aLogitsSizeLargerThanTheLogitsWritesOnlyInsideThem)
{
    // A sample begin of 0 makes the filter act on the empty sequence.
    LanguageLogitsFilter filter({ 12 }, tinyVocabularySize + 8, 0);
    auto logits = logitsArray(std::vector<float>(tinyVocabularySize, 1.0f), LogitsLayout::padded);
    filter.filterLogits(logits, {});
    std::set<std::int64_t> expected = idRange(0, tinyVocabularySize);
    expected.erase(12);
    EXPECT_EQ(forbiddenIds(logits), expected);
    EXPECT_TRUE(paddingIsUntouched(logits));
}
