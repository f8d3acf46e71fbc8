// SuppressBlankFilterTest.cpp - no blank and no end of text as the first sampled token only.
#include "Ventriq/Decoding/LogitsFilters/SuppressBlankFilter.h"

#include "Ventriq/LogitsTestArrays.h"
#include "Ventriq/TinyVocabulary.h"

#include <gtest/gtest.h>

using namespace Tavrin::Testing;
using Ventriq::SuppressBlankFilter;

// The length must equal the sample begin, not merely reach it: with 3, a sequence of two tokens or
// of four is left alone, and only the one of three loses ids 2 and 10.
TEST(SuppressBlankFilter, actsOnlyWhenTheSequenceHasExactlyReachedTheSampleBegin)
{
    SuppressBlankFilter filter(tinySpecialTokens(), 3);
    struct Case {
        std::vector<std::int64_t> tokens;
        std::set<std::int64_t> forbidden;
    };
    const Case cases[] = {
        { { 11, 12 }, {} },
        { { 11, 12, 15 }, { 2, 10 } },
        { { 11, 12, 15, 4 }, {} },
    };
    // Padded logits repeat the cases to show that ids are turned into strided positions.
    for (auto layout : { LogitsLayout::dense, LogitsLayout::padded }) {
        for (const Case& c : cases) {
            auto logits = logitsArray(std::vector<float>(tinyVocabularySize, 1.0f), layout);
            filter.filterLogits(logits, c.tokens);
            EXPECT_EQ(forbiddenIds(logits), c.forbidden) << c.tokens.size() << " tokens";
            EXPECT_TRUE(paddingIsUntouched(logits));
        }
    }
}
