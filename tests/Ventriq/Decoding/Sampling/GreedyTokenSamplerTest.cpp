// GreedyTokenSamplerTest.cpp - arg-max and top-K sampling over half-precision logits, and finalising.
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"

#include "Ventriq/LogitsTestArrays.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <map>

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Ventriq::DecodingOptions;
using Ventriq::GreedyTokenSampler;
using Ventriq::SamplingRandomSource;

namespace {

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
// Not `eot`: a unity batch shares this namespace with tests of the fake vocabulary, whose `eot` it would hide.
constexpr std::int64_t samplerEndOfText = 7;

// Storing the values rounds them to half precision, so expected results must be computed from the
// rounded values too.
MLMultiArray logitsOf(const std::vector<float>& values)
{
    MLMultiArray logits({ 1, 1, std::int64_t(values.size()) }, MLMultiArrayDataType::float16);
    logits.setFloatValues(values);
    return logits;
}

// log softmax(values / temperature) at `index`, in double precision, of the values as the half-precision
// logits hold them.
double logSoftmax(const std::vector<float>& values, std::size_t index, double temperature = 1)
{
    auto scaled = [&](float v) { return double(_Float16(v)) / temperature; };
    // Subtracting the largest value first keeps the exponentials at 1 or below, so they can't
    // overflow. A forbidden token adds exp(-infinity) = 0 to the sum.
    double maximum = -INFINITY;
    for (float v : values)
        maximum = std::max(maximum, scaled(v));
    double sum = 0;
    for (float v : values)
        sum += std::exp(scaled(v) - maximum);
    return scaled(values[index]) - maximum - std::log(sum);
}

// Answers the given draws in order and counts what it was asked.
class ScriptedRandomSource : public SamplingRandomSource {
public:
    explicit ScriptedRandomSource(std::deque<float> draws = {})
        : SamplingRandomSource(0)
        , m_draws(std::move(draws))
    {
    }
    float nextUnit() override
    {
        // Counted before the script is checked, so a draw past its end is still seen by the tests.
        ++drawCount;
        // An exhausted script answers 0, the lowest possible draw, which falls to the most
        // probable candidate.
        if (m_draws.empty())
            return 0;
        float draw = m_draws.front();
        m_draws.pop_front();
        return draw;
    }
    int drawCount = 0;

private:
    std::deque<float> m_draws;
};

// The temperature is narrowed to half precision here, as the sampler takes it. The source may be
// null where the temperature is 0, because no draw is made then.
GreedyTokenSampler samplerAt(float temperature, std::int64_t topK, std::shared_ptr<SamplingRandomSource> source)
{
    return GreedyTokenSampler(
        _Float16(temperature), samplerEndOfText, DecodingOptions({ .topK = topK }), std::move(source));
}

} // namespace

// Temperature 0 can't divide the logits, so the reported log-probability is that of the raw logits
// over the whole vocabulary.
TEST(GreedyTokenSampler, temperatureZeroTakesTheArgMaxWithTheLogSoftmaxOfTheLogitsAndDrawsNothing)
{
    const std::vector<float> values { 0.5f, 3.0f, minusInfinity, 2.0f, -1.0f };
    auto source = std::make_shared<ScriptedRandomSource>();
    auto sampler = samplerAt(0, 5, source);

    const auto [token, logProb] = sampler.sampleToken(logitsOf(values));

    EXPECT_EQ(token, 1);
    EXPECT_NEAR(logProb, logSoftmax(values, 1), 1e-6);
    EXPECT_EQ(source->drawCount, 0);
}

// Every allowed logit here is negative, so a search that started from 0 instead of from the values
// would find no winner.
TEST(GreedyTokenSampler, temperatureZeroNeverPicksAForbiddenTokenEvenWhenItWasTheLargest)
{
    // The forbidden token had the largest raw value before the filters wrote minus infinity over it.
    const std::vector<float> values { minusInfinity, -4.0f, -3.5f, minusInfinity };
    auto sampler = samplerAt(0, 5, nullptr);
    EXPECT_EQ(sampler.sampleToken(logitsOf(values)).first, 2);
}

TEST(GreedyTokenSampler, readsPaddedLogitsThroughTheirStride)
{
    // The padding slots hold 42, far above every logit: reading them would pick the wrong token.
    const std::vector<float> values { 0.5f, -2.0f, 1.5f, 1.0f };
    auto logits = Tavrin::Testing::logitsArray(values, Tavrin::Testing::LogitsLayout::padded);
    // Temperature 0 takes the arg-max path and 1 the top-K path. Dividing by 1 changes nothing, so
    // one expected log-probability serves both, and with a single candidate the draw has no
    // influence.
    for (float temperature : { 0.0f, 1.0f }) {
        auto sampler = samplerAt(temperature, 1, std::make_shared<ScriptedRandomSource>());
        const auto [token, logProb] = sampler.sampleToken(logits);
        EXPECT_EQ(token, 2);
        EXPECT_NEAR(logProb, logSoftmax(values, 2), 1e-6);
    }
}

// With one candidate even a draw of 0.999 must give it. The log-probability is taken after
// division by 0.5, which turns the logits into 2, 5, 4 and -6, so it differs from the one at
// temperature 1.
TEST(GreedyTokenSampler, topOneAboveZeroTakesTheMostProbableTokenWithItsProbabilityAtTheTemperature)
{
    const std::vector<float> values { 1.0f, 2.5f, 2.0f, -3.0f };
    auto source = std::make_shared<ScriptedRandomSource>(std::deque<float> { 0.999f });
    auto sampler = samplerAt(0.5f, 1, source);

    const auto [token, logProb] = sampler.sampleToken(logitsOf(values));

    EXPECT_EQ(token, 1);
    EXPECT_NEAR(logProb, logSoftmax(values, 1, 0.5), 1e-6);
}

TEST(GreedyTokenSampler, dividesByTheTemperatureRoundedToHalfPrecision)
{
    // 0.2 is 0.199951171875 in half precision; the less likely token's log-probability shows which one
    // divided the logits (-5.00793 against -5.00672 at exactly 0.2).
    const std::vector<float> values { 1.0f, 0.0f };
    const double halfTemperature = double(_Float16(0.2f));
    // Guards the test itself: the two temperatures must give results further apart than the 1e-5
    // tolerance used below, or the final check would prove nothing.
    ASSERT_GT(std::fabs(logSoftmax(values, 1, halfTemperature) - logSoftmax(values, 1, 0.2)), 1e-3);
    // The likelier token has a probability of about 0.993, so a draw of 0.999 falls past it to
    // token 1.
    auto sampler = samplerAt(0.2f, 2, std::make_shared<ScriptedRandomSource>(std::deque<float> { 0.999f }));

    const auto [token, logProb] = sampler.sampleToken(logitsOf(values));

    EXPECT_EQ(token, 1);
    EXPECT_NEAR(logProb, logSoftmax(values, 1, halfTemperature), 1e-5);
}

TEST(GreedyTokenSampler, topKDrawPicksTheFirstCandidateWhoseCumulativeProbabilityReachesTheDraw)
{
    // At temperature 1 the probabilities are 0.4, 0.3, 0.2, 0.1 (tokens 3, 0, 2, 1); top 3 sums to 0.9,
    // so the cumulative sums 0.4, 0.7, 0.9 split the draws at 0.444.., 0.777.. of the unit.
    const std::vector<float> values { std::log(0.3f), std::log(0.1f), std::log(0.2f), std::log(0.4f) };
    struct Case {
        float draw;
        std::int64_t token;
    };
    // The draw is scaled by the candidates' total: 0.44 * 0.9 = 0.396 lies within the first 0.4,
    // while 0.45 * 0.9 = 0.405 goes on to token 0. The last draw is the largest float below 1 and
    // must still end on the third candidate, not run past it.
    const Case cases[] = { { 0.0f, 3 }, { 0.44f, 3 }, { 0.45f, 0 }, { 0.77f, 0 }, { 0.78f, 2 }, { 0.99999994f, 2 } };
    for (const Case& c : cases) {
        auto sampler = samplerAt(1, 3, std::make_shared<ScriptedRandomSource>(std::deque<float> { c.draw }));
        const auto [token, logProb] = sampler.sampleToken(logitsOf(values));
        EXPECT_EQ(token, c.token) << "draw " << c.draw;
        // Not renormalised to the candidates: the probability over the whole vocabulary.
        EXPECT_NEAR(logProb, logSoftmax(values, std::size_t(c.token)), 1e-5) << "draw " << c.draw;
    }
}

TEST(GreedyTokenSampler, topKDrawNeverPicksForbiddenTokensWhenKExceedsTheAllowedOnes)
{
    const std::vector<float> values { minusInfinity, 1.0f, minusInfinity, 1.5f, minusInfinity };
    // Both ends matter. A draw of 0 would accept a candidate of probability zero if one came
    // first, and a draw just under 1 could slip past the two allowed tokens if rounding left the
    // sum short.
    for (float draw : { 0.0f, 0.5f, 0.99999994f }) {
        auto sampler = samplerAt(1, 5, std::make_shared<ScriptedRandomSource>(std::deque<float> { draw }));
        const auto token = sampler.sampleToken(logitsOf(values)).first;
        EXPECT_TRUE(token == 1 || token == 3) << "draw " << draw << " gave " << token;
    }
}

TEST(GreedyTokenSampler, seededTopKDrawsRepeatAndFollowTheCandidateProbabilities)
{
    const std::vector<float> values { std::log(0.5f), std::log(0.3f), std::log(0.15f), std::log(0.05f) };
    const auto logits = logitsOf(values);
    // Each call starts a new source from the seed, while the 4000 draws inside share it and so
    // advance one random sequence.
    auto drawTokens = [&](std::uint64_t seed) {
        auto sampler = samplerAt(1, 2, std::make_shared<SamplingRandomSource>(seed));
        std::vector<std::int64_t> tokens;
        for (int i = 0; i < 4000; ++i)
            tokens.push_back(sampler.sampleToken(logits).first);
        return tokens;
    };

    const auto tokens = drawTokens(42);
    EXPECT_EQ(tokens, drawTokens(42));
    EXPECT_NE(tokens, drawTokens(43));

    std::map<std::int64_t, int> counts;
    for (auto token : tokens)
        ++counts[token];
    EXPECT_EQ(counts.size(), 2u) << "only the two most probable tokens are candidates";
    // Among the top two, token 0 has 0.5 / 0.8 = 0.625 of the weight.
    EXPECT_NEAR(counts[0] / 4000.0, 0.625, 0.03);
}

// Tokens and log-probabilities grow by one entry per call, and the earlier entries are kept as
// passed in.
TEST(GreedyTokenSampler, updateAppendsTheTokenAndCompletesOnlyAtTheEndOfText)
{
    auto sampler = samplerAt(0, 5, nullptr);
    std::vector<float> values(9, 0.0f);
    values[4] = 5.0f;
    auto result = sampler.update({ 50258, 50364 }, logitsOf(values), { -0.5f });
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { 50258, 50364, 4 }));
    ASSERT_EQ(result.logProbs.size(), 2u);
    EXPECT_FLOAT_EQ(result.logProbs[0], -0.5f);
    EXPECT_NEAR(result.logProbs[1], logSoftmax(values, 4), 1e-6);
    EXPECT_FALSE(result.completed);

    // Raises the end of text above token 4, which still holds 5, so the second step samples it.
    values[samplerEndOfText] = 9.0f;
    // Feeds the first result back in, as successive decoding steps would.
    result = sampler.update(result.tokens, logitsOf(values), result.logProbs);
    EXPECT_EQ(result.tokens.back(), samplerEndOfText);
    EXPECT_TRUE(result.completed);
}

// Both lists stay equally long: an appended end of text comes with a log-probability of 0. A
// sequence that already ends with it is returned as it was, keeping its own -0.75, and an empty
// one becomes just the end of text.
TEST(GreedyTokenSampler, finalizeEndsTheTokensWithTheEndOfTextExactlyOnce)
{
    struct Case {
        std::vector<std::int64_t> tokens;
        std::vector<float> logProbs;
        std::vector<std::int64_t> expectedTokens;
        std::vector<float> expectedLogProbs;
    };
    const Case cases[] = {
        { {}, {}, { samplerEndOfText }, { 0.0f } },
        { { 3, 4 }, { -0.25f, -0.5f }, { 3, 4, samplerEndOfText }, { -0.25f, -0.5f, 0.0f } },
        { { 3, samplerEndOfText }, { -0.25f, -0.75f }, { 3, samplerEndOfText }, { -0.25f, -0.75f } },
    };
    auto sampler = samplerAt(0, 5, nullptr);
    for (const Case& c : cases) {
        const auto result = sampler.finalize(c.tokens, c.logProbs);
        EXPECT_EQ(result.tokens, c.expectedTokens);
        EXPECT_EQ(result.logProbs, c.expectedLogProbs);
        EXPECT_TRUE(result.completed);
    }
}
