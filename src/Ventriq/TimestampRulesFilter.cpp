// TimestampRulesFilter.cpp - the pairing, ordering and dominance rules of timestamp tokens.
#include "Ventriq/TimestampRulesFilter.h"

#include "Ventriq/LogitsAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventriq {

namespace {

    // log Σ e^v over `values`, in double precision; minus infinity for none.
    double logSumExp(const float* values, std::size_t count)
    {
        double maximum = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < count; ++i)
            maximum = std::max(maximum, double(values[i]));
        // Empty input, or values that are all minus infinity, end here. Going on would subtract
        // infinity from itself and turn the result into NaN.
        if (!std::isfinite(maximum))
            return maximum;
        // Taking the maximum out first keeps the exponentials at or below 1. For two values of
        // 1000, e^1000 would overflow a double, but this gives 1000 + log(1 + 1), about 1000.69.
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += std::exp(double(values[i]) - maximum);
        return maximum + std::log(sum);
    }

} // namespace

TimestampRulesFilter::TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
    std::optional<std::int64_t> maxInitialTimestampIndex, bool isModelMultilingual)
    : m_specialTokens(specialTokens)
    , m_sampleBegin(sampleBegin)
    , m_maxInitialTimestampIndex(maxInitialTimestampIndex)
    , m_isModelMultilingual(isModelMultilingual)
{
}

std::optional<std::int64_t> TimestampRulesFilter::effectiveSampleBegin(const std::vector<std::int64_t>& tokens) const
{
    // Without the multilingual flag the configured start is used as it is, and the tokens are not
    // searched for a task token.
    if (!m_isModelMultilingual)
        return m_sampleBegin;
    const std::size_t searched = std::min<std::size_t>(tokens.size(), 3);
    for (std::size_t k = 0; k < searched; ++k) {
        // Sampling starts right after the task token, but not before the configured start. With
        // the default ids, 50258, 50259, 50359 match at k = 2, so the result is 3 or
        // m_sampleBegin, whichever is larger.
        if (tokens[k] == m_specialTokens.transcribeToken || tokens[k] == m_specialTokens.translateToken)
            return std::max(std::int64_t(k) + 1, m_sampleBegin);
    }
    // No task token among the first three means no known start, and filterLogits then leaves the
    // logits untouched.
    return std::nullopt;
}

Platform::ModelRuntime::MLMultiArray& TimestampRulesFilter::filterLogits(
    Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens)
{
    const std::optional<std::int64_t> sampleBegin = effectiveSampleBegin(tokens);
    const auto count = std::int64_t(tokens.size());
    // A count equal to the start passes: nothing is sampled yet, but the first token still goes
    // through the no-timestamps ban and the dominance test.
    if (!sampleBegin || count < *sampleBegin)
        return logits;

    const std::int64_t timeTokenBegin = m_specialTokens.timeTokenBegin;
    const std::int64_t width = logits.shape().back();
    auto isTimestamp = [&](std::int64_t token) { return token >= timeTokenBegin; };

    detail::forbidRange(logits, m_specialTokens.noTimestampsToken, m_specialTokens.noTimestampsToken + 1);

    if (count > *sampleBegin) {
        const bool lastIsTimestamp = isTimestamp(tokens[std::size_t(count - 1)]);
        // With only one sampled token the missing penultimate counts as a timestamp.
        const bool penultimateIsTimestamp = count - *sampleBegin < 2 || isTimestamp(tokens[std::size_t(count - 2)]);
        bool addOne = true;
        // Two timestamps in a row complete a pair, so the next token may not be a timestamp.
        if (lastIsTimestamp && penultimateIsTimestamp) {
            detail::forbidRange(logits, timeTokenBegin, width);
        } else if (lastIsTimestamp) {
            // A timestamp after text still needs its partner. Ids below endToken are forbidden,
            // which leaves the end token and the timestamps.
            detail::forbidRange(logits, 0, m_specialTokens.endToken);
            addOne = false;
        }
        // The walk back stops at the first sampled position, so timestamps in the prompt put no
        // limit on later ones.
        for (std::int64_t k = count - 1; k >= *sampleBegin; --k) {
            const std::int64_t token = tokens[std::size_t(k)];
            if (isTimestamp(token)) {
                // Time may not run backwards. If the latest timestamp is 50414 and text followed
                // it, 50364 to 50414 are forbidden; if it is the last token and awaits its
                // partner, only 50364 to 50413 are, so 50414 may repeat.
                detail::forbidRange(logits, timeTokenBegin, addOne ? token + 1 : token);
                break;
            }
        }
    }

    // This must come last, since it weighs the logits as the bans above have left them.
    if (timestampLogProbDominates(logits, timeTokenBegin))
        detail::forbidRange(logits, 0, timeTokenBegin);
    return logits;
}

bool TimestampRulesFilter::timestampLogProbDominates(
    const Platform::ModelRuntime::MLMultiArray& logits, std::int64_t timeTokenBegin)
{
    std::vector<float> logProbs;
    detail::readLastAxis(logits, logProbs);
    const auto width = std::int64_t(logProbs.size());
    // With no ids on one side of the split there is nothing to compare.
    if (timeTokenBegin <= 0 || timeTokenBegin >= width)
        return false;

    // Log-softmax rounded to 16 bits, as half-precision logits give it.
    const double total = logSumExp(logProbs.data(), logProbs.size());
    for (float& value : logProbs)
        value = float(_Float16(double(value) - total));

    const auto split = std::size_t(timeTokenBegin);
    // The summed probability of all timestamps is set against the best single text token. Three
    // timestamps at 0.2 each make 0.6 and beat a text token at 0.3, though none of them does so
    // alone.
    const _Float16 timestampLogProb = _Float16(logSumExp(logProbs.data() + split, logProbs.size() - split));
    _Float16 maxTextLogProb = _Float16(-std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < split; ++i) {
        // If every logit is minus infinity, so is the total, and the subtraction yields NaN.
        // std::max would pass over a NaN in this position, so it is tested explicitly.
        if (std::isnan(logProbs[i]))
            return false;
        maxTextLogProb = std::max(maxTextLogProb, _Float16(logProbs[i]));
    }
    return timestampLogProb > maxTextLogProb;
}

} // namespace Ventriq
