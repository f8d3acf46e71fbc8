// TimestampRulesFilterTest.cpp - timestamp pairing, ordering and dominance rules on dense and padded logits.
#include "Ventriq/Decoding/LogitsFilters/TimestampRulesFilter.h"

#include "Ventriq/LogitsTestArrays.h"
#include "Ventriq/TinyVocabulary.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tavrin::Testing;
using Ventriq::TimestampRulesFilter;

namespace {

constexpr float minusInfinityLogit = -std::numeric_limits<float>::infinity();
// In the tiny vocabulary the timestamps are the six ids 18 to 23, and this token lies below them.
constexpr std::int64_t rulesNoTimestamps = 16;
constexpr std::int64_t rulesTimeTokenBegin = 18;

// Text tokens likelier than all timestamps together, so the dominance rule stays out of the way.
std::vector<float> textLeaningLogits()
{
    std::vector<float> values(tinyVocabularySize, 0.0f);
    // Six timestamps at -10 add up to about -10 + log 6 = -8.2, still far below a single text
    // token at 0.
    for (std::int64_t id = rulesTimeTokenBegin; id < tinyVocabularySize; ++id)
        values[std::size_t(id)] = -10.0f;
    return values;
}

// The sets may overlap. Ranges from idRange leave out their upper end, so idRange(18, 24) covers
// all six timestamps.
std::set<std::int64_t> unionOf(std::initializer_list<std::set<std::int64_t>> sets)
{
    std::set<std::int64_t> all;
    for (const auto& set : sets)
        all.insert(set.begin(), set.end());
    return all;
}

} // namespace

// The rules look only at what follows the prompt. A timestamp after text may open or close a pair,
// so it bars text; a second one in a row completes the pair and bars further timestamps. A lone
// first timestamp counts as complete.
TEST(TimestampRulesFilter, pairsTimestampsAndNeverLetsThemGoBackwards)
{
    // English-only model, sampling from position 3 (start of transcript, language, transcribe).
    TimestampRulesFilter filter(tinySpecialTokens(), 3, std::nullopt, false);
    const std::vector<std::int64_t> prompt { 11, 12, 15 };
    // Puts the sampled tokens after the three prompt tokens, so that they start exactly at the
    // sample begin.
    auto after = [&](std::vector<std::int64_t> sampled) {
        std::vector<std::int64_t> tokens = prompt;
        tokens.insert(tokens.end(), sampled.begin(), sampled.end());
        return tokens;
    };
    struct Case {
        const char* what;
        std::vector<std::int64_t> tokens;
        std::set<std::int64_t> forbidden;
    };
    // Traced for { 4, 20 }: text 4 then timestamp 20 forbids text ids 0 to 9 and the earlier
    // timestamps 18 and 19, while 20 itself stays possible. With { 19, 4 } the last token is text,
    // so 19 is barred as well and the next timestamp must be 20 or later.
    const Case cases[] = {
        { "before sampling begins", { 11, 12 }, {} },
        { "first step: only no-timestamps", prompt, { rulesNoTimestamps } },
        { "one sampled timestamp: no timestamp next", after({ 20 }),
            unionOf({ { rulesNoTimestamps }, idRange(18, 24) }) },
        { "text then a timestamp: no text, no earlier timestamp, the same one allowed", after({ 4, 20 }),
            unionOf({ { rulesNoTimestamps }, idRange(0, 10), idRange(18, 20) }) },
        { "a closed pair: no timestamp next", after({ 19, 4, 21, 21 }),
            unionOf({ { rulesNoTimestamps }, idRange(18, 24) }) },
        { "text after a timestamp: only later timestamps", after({ 19, 4 }),
            unionOf({ { rulesNoTimestamps }, idRange(18, 20) }) },
        { "text only", after({ 4, 5 }), { rulesNoTimestamps } },
    };
    for (auto layout : { LogitsLayout::dense, LogitsLayout::padded }) {
        for (const Case& c : cases) {
            auto logits = logitsArray(textLeaningLogits(), layout);
            filter.filterLogits(logits, c.tokens);
            EXPECT_EQ(forbiddenIds(logits), c.forbidden) << c.what;
            EXPECT_TRUE(paddingIsUntouched(logits)) << c.what;
        }
    }
}

// The result is the larger of the configured begin and the position after the task token. For {
// 11, 12, 15 } the task token is at index 2, which gives 3 against a configured 2, but 5 stays 5.
// In { 11, 12, 13, 15 } it is at index 3, outside the first three, so there is no begin at all. A
// model that isn't multilingual returns its configured value unchanged, even beyond the sequence.
TEST(TimestampRulesFilter, multilingualSamplingBeginsAfterTheFirstTaskTokenAmongTheFirstThree)
{
    const auto special = tinySpecialTokens();
    struct Case {
        bool multilingual;
        std::int64_t sampleBegin;
        std::vector<std::int64_t> tokens;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        { true, 2, { 11, 12, 15 }, 3 },
        { true, 5, { 11, 12, 15 }, 5 },
        { true, 0, { 11, 14 }, 2 },
        { true, 2, { 11, 12, 13, 15 }, std::nullopt },
        { true, 0, {}, std::nullopt },
        { false, 7, { 11, 4, 5 }, 7 },
    };
    for (const Case& c : cases) {
        TimestampRulesFilter filter(special, c.sampleBegin, std::nullopt, c.multilingual);
        EXPECT_EQ(filter.effectiveSampleBegin(c.tokens), c.expected);
    }

    // Without a task token the rules leave the logits alone, even the no-timestamps token.
    TimestampRulesFilter filter(special, 3, std::nullopt, true);
    auto logits = logitsArray(textLeaningLogits(), LogitsLayout::dense);
    // Six tokens would be well past the configured begin of 3, so only the missing begin explains
    // why nothing is forbidden.
    filter.filterLogits(logits, { 11, 12, 13, 15, 4, 20 });
    EXPECT_TRUE(forbiddenIds(logits).empty());
}

// Compares the summed probability of the timestamps with the single best text token: log 6, about
// 1.79, beats 0. Everything below the first timestamp is then forbidden, not just the text tokens.
TEST(TimestampRulesFilter, forcesATimestampWhenAllTimestampsTogetherAreLikelierThanAnyTextToken)
{
    TimestampRulesFilter filter(tinySpecialTokens(), 3, std::nullopt, false);
    for (auto layout : { LogitsLayout::dense, LogitsLayout::padded }) {
        // Six timestamps at the text tokens' level: together six times likelier than any one text token.
        auto logits = logitsArray(std::vector<float>(tinyVocabularySize, 0.0f), layout);
        filter.filterLogits(logits, { 11, 12, 15 });
        EXPECT_EQ(forbiddenIds(logits), idRange(0, rulesTimeTokenBegin));
        EXPECT_TRUE(paddingIsUntouched(logits));
    }
}

TEST(TimestampRulesFilter, dominanceNeedsTheTimestampsStrictlyAboveTheBestTextToken)
{
    // Unlisted ids get minus infinity and so add no probability to either side.
    auto valuesWith = [](std::initializer_list<std::pair<std::int64_t, float>> finite) {
        std::vector<float> values(tinyVocabularySize, minusInfinityLogit);
        for (auto [id, value] : finite)
            values[std::size_t(id)] = value;
        return values;
    };
    struct Case {
        const char* what;
        std::vector<float> values;
        std::int64_t timeTokenBegin;
        bool dominates;
    };
    // Equality isn't enough, but two timestamps at 1.0 sum to 1 + log 2, about 1.69, and win. When
    // the timestamps are all forbidden, or the range is empty because it begins at the vocabulary
    // size, their sum is minus infinity and can't win.
    const Case cases[] = {
        { "one timestamp equal to the best text token", valuesWith({ { 4, 1.0f }, { 20, 1.0f } }), 18, false },
        { "one timestamp just above it", valuesWith({ { 4, 1.0f }, { 20, 1.0625f } }), 18, true },
        { "two timestamps each equal to it", valuesWith({ { 4, 1.0f }, { 20, 1.0f }, { 23, 1.0f } }), 18, true },
        { "every timestamp forbidden", valuesWith({ { 4, 1.0f }, { 5, 2.0f } }), 18, false },
        { "every text token forbidden", valuesWith({ { 19, -3.0f } }), 18, true },
        { "no timestamps in the logits", valuesWith({ { 4, 1.0f } }), tinyVocabularySize, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimestampRulesFilter::timestampLogProbDominates(
                      logitsArray(c.values, LogitsLayout::padded), c.timeTokenBegin),
            c.dominates)
            << c.what;
    }
}
