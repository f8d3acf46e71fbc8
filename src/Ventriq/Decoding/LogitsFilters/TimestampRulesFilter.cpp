// TimestampRulesFilter.cpp - the pairing, ordering and dominance rules of timestamp tokens.
#include "Ventriq/Decoding/LogitsFilters/TimestampRulesFilter.h"

#include "Ventriq/Decoding/LogitsFilters/LogitsAccess.h"
#include "Ventriq/Decoding/Sampling/LogitsReductions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace Ventriq {

namespace {

    // Whether the timestamps' summed probability beats the best text token in the log-softmax of
    // `logits`, both rounded to 16 bits. The log-softmax subtracts the same total from both sides, so it
    // is only worked out (over the whole vocabulary) when the two sides are close enough for the
    // rounding to matter.
    bool timestampsDominate(const std::vector<float>& logits, std::int64_t timeTokenBegin)
    {
        const auto width = std::int64_t(logits.size());
        if (timeTokenBegin <= 0 || timeTokenBegin >= width)
            return false;
        const auto split = std::size_t(timeTokenBegin);
        const std::span<const float> text(logits.data(), split);
        const std::span<const float> timestampPart(logits.data() + split, logits.size() - split);
        const float maxText = detail::largestLogit(text).value;
        const float maxTimestamp = detail::largestLogit(timestampPart).value;
        const double timestamps = detail::logSumExp(timestampPart, maxTimestamp);
        if (std::isnan(timestamps))
            return false;
        // Half-precision steps are below 2^-10 of the magnitude, and both sides lie within log V (< 12) of
        // the total: beyond this margin the rounding cannot change the answer.
        if (std::fabs(timestamps - double(maxText)) > 0.125)
            return timestamps > double(maxText);

        const double total = detail::logSumExp(logits, std::max(maxText, maxTimestamp));
        std::vector<float> timestampLogProbs(timestampPart.size());
        for (std::size_t i = 0; i < timestampPart.size(); ++i)
            timestampLogProbs[i] = float(_Float16(double(timestampPart[i]) - total));
        const _Float16 timestampLogProb
            = _Float16(detail::logSumExp(timestampLogProbs, detail::largestLogit(timestampLogProbs).value));
        const _Float16 maxTextLogProb = _Float16(double(maxText) - total);
        return timestampLogProb > maxTextLogProb;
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
    if (!m_isModelMultilingual)
        return m_sampleBegin;
    const std::size_t searched = std::min<std::size_t>(tokens.size(), 3);
    for (std::size_t k = 0; k < searched; ++k) {
        if (tokens[k] == m_specialTokens.transcribeToken || tokens[k] == m_specialTokens.translateToken)
            return std::max(std::int64_t(k) + 1, m_sampleBegin);
    }
    return std::nullopt;
}

Platform::ModelRuntime::MLMultiArray& TimestampRulesFilter::filterLogits(
    Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens)
{
    const std::optional<std::int64_t> sampleBegin = effectiveSampleBegin(tokens);
    const auto count = std::int64_t(tokens.size());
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
        if (lastIsTimestamp && penultimateIsTimestamp) {
            detail::forbidRange(logits, timeTokenBegin, width);
        } else if (lastIsTimestamp) {
            detail::forbidRange(logits, 0, m_specialTokens.endToken);
            addOne = false;
        }
        for (std::int64_t k = count - 1; k >= *sampleBegin; --k) {
            const std::int64_t token = tokens[std::size_t(k)];
            if (isTimestamp(token)) {
                detail::forbidRange(logits, timeTokenBegin, addOne ? token + 1 : token);
                break;
            }
        }
    }

    detail::readLastAxis(logits, m_scratch);
    if (timestampsDominate(m_scratch, timeTokenBegin))
        detail::forbidRange(logits, 0, timeTokenBegin);
    return logits;
}

bool TimestampRulesFilter::timestampLogProbDominates(
    const Platform::ModelRuntime::MLMultiArray& logits, std::int64_t timeTokenBegin)
{
    std::vector<float> values;
    detail::readLastAxis(logits, values);
    return timestampsDominate(values, timeTokenBegin);
}

} // namespace Ventriq
