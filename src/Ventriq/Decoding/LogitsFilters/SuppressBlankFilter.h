// SuppressBlankFilter.h - the first sampled token may be neither a blank nor the end of text.
#pragma once

#include "Ventriq/Decoding/LogitsFilters/LogitsFiltering.h"
#include "Ventriq/Tokenizer/SpecialTokens.h"

namespace Ventriq {

class SuppressBlankFilter : public LogitsFiltering {
public:
    // `sampleBegin`: the sequence length at which sampling begins (the prompt's length).
    SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin);

    const SpecialTokens& specialTokens() const { return m_specialTokens; }
    std::int64_t sampleBegin() const { return m_sampleBegin; }
    // [0, 0, whitespaceToken] then [0, 0, endToken].
    const std::vector<std::vector<std::int64_t>>& suppressTokenIndexes() const { return m_suppressTokenIndexes; }

    // Forbids the blank and the end of text only when the sequence holds exactly sampleBegin tokens.
    Platform::ModelRuntime::MLMultiArray& filterLogits(
        Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens) override;

private:
    SpecialTokens m_specialTokens;
    std::int64_t m_sampleBegin;
    std::vector<std::vector<std::int64_t>> m_suppressTokenIndexes;
};

} // namespace Ventriq
