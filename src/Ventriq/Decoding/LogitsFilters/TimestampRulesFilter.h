// TimestampRulesFilter.h - keeps timestamp tokens well formed while a window is decoded.
//
// Timestamps come in pairs except right before the end of text; they never go backwards and a segment
// cannot end where the previous one did; the no-timestamps token is never chosen once sampling has
// begun; and when the timestamps together are more likely than any single text token, a timestamp is
// forced.
#pragma once

#include "Ventriq/Decoding/LogitsFilters/LogitsFiltering.h"
#include "Ventriq/Tokenizer/SpecialTokens.h"

#include <optional>

namespace Ventriq {

class TimestampRulesFilter : public LogitsFiltering {
public:
    // `maxInitialTimestampIndex` is kept for callers that read it; no rule bounds the first timestamp.
    TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin,
        std::optional<std::int64_t> maxInitialTimestampIndex, bool isModelMultilingual);

    const SpecialTokens& specialTokens() const { return m_specialTokens; }
    std::int64_t sampleBegin() const { return m_sampleBegin; }
    const std::optional<std::int64_t>& maxInitialTimestampIndex() const { return m_maxInitialTimestampIndex; }
    bool isModelMultilingual() const { return m_isModelMultilingual; }

    Platform::ModelRuntime::MLMultiArray& filterLogits(
        Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens) override;

    // Where the sampled part of `tokens` starts: sampleBegin for an English-only model; for a multilingual
    // one the larger of sampleBegin and one past the first task token among the first three tokens, and
    // nothing when none of them is a task token (the filter then leaves the logits alone).
    virtual std::optional<std::int64_t> effectiveSampleBegin(const std::vector<std::int64_t>& tokens) const;

    // True when the log of the summed probability of all timestamps (ids from timeTokenBegin to the end
    // of the last axis) is strictly above the largest log-probability of a token below timeTokenBegin,
    // both rounded to 16 bits. False when either part is empty or a timestamp logit is NaN. Any thread.
    static bool timestampLogProbDominates(
        const Platform::ModelRuntime::MLMultiArray& logits, std::int64_t timeTokenBegin);

private:
    SpecialTokens m_specialTokens;
    std::int64_t m_sampleBegin;
    std::optional<std::int64_t> m_maxInitialTimestampIndex;
    bool m_isModelMultilingual;
    // The logits as 32-bit floats, kept between steps: one task filters at a time.
    std::vector<float> m_scratch;
};

} // namespace Ventriq
