// SuppressTokensFilterTest.cpp - the fixed suppression list, on dense and padded logits.
#include "Ventriq/Decoding/LogitsFilters/SuppressTokensFilter.h"

#include "Ventriq/LogitsTestArrays.h"
#include "Ventriq/TinyVocabulary.h"

#include <gtest/gtest.h>

using namespace Tavrin::Testing;
using Ventriq::SuppressTokensFilter;

// The token sequence plays no part in this filter: an empty one and one of four tokens forbid the
// same ids.
TEST(SuppressTokensFilter, forbidsEveryListedTokenAtEveryStepAndNothingElse)
{
    SuppressTokensFilter filter({ 3, 7, 0 });
    for (auto layout : { LogitsLayout::dense, LogitsLayout::padded }) {
        for (const std::vector<std::int64_t>& tokens : { std::vector<std::int64_t> {}, { 11, 15, 4, 5 } }) {
            auto logits = logitsArray(std::vector<float>(tinyVocabularySize, 1.0f), layout);
            // Comparing addresses shows that the caller's own array is returned, not a copy.
            EXPECT_EQ(&filter.filterLogits(logits, tokens), &logits);
            EXPECT_EQ(forbiddenIds(logits), (std::set<std::int64_t> { 0, 3, 7 }));
            EXPECT_TRUE(paddingIsUntouched(logits));
        }
    }
}

// Ids are checked in two stages. The negative one gets no index at construction, though the token
// list still reports it. Ids at or past the vocabulary size keep their index, and are skipped once
// the real logits are there to compare with.
TEST(SuppressTokensFilter, neverWritesOutsideTheLogitsForIdsTheyDoNotHave)
{
    SuppressTokensFilter filter({ -1, 5, tinyVocabularySize, tinyVocabularySize + 100 });
    EXPECT_EQ(filter.suppressTokens().size(), 4u);
    EXPECT_EQ(filter.suppressTokenIndexes(),
        (std::vector<std::vector<std::int64_t>> {
            { 0, 0, 5 }, { 0, 0, tinyVocabularySize }, { 0, 0, tinyVocabularySize + 100 } }));
    auto logits = logitsArray(std::vector<float>(tinyVocabularySize, 1.0f), LogitsLayout::padded);
    filter.filterLogits(logits, {});
    EXPECT_EQ(forbiddenIds(logits), (std::set<std::int64_t> { 5 }));
    EXPECT_TRUE(paddingIsUntouched(logits));
}
