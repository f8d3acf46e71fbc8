// SuppressBlankFilter.cpp - no blank and no end of text as the first sampled token.
#include "Ventriq/Decoding/LogitsFilters/SuppressBlankFilter.h"

#include "Ventriq/Decoding/LogitsFilters/LogitsAccess.h"

#include <algorithm>

namespace Ventriq {

// Prepares at most two indexes, leaving out negative ids, and applies them at a single sequence
// length. With sampleBegin 4, a call with 4 tokens forbids them and a call with 5 leaves the
// logits alone.
SuppressBlankFilter::SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin)
    : m_specialTokens(specialTokens)
    , m_sampleBegin(sampleBegin)
{
    for (std::int64_t id : { m_specialTokens.whitespaceToken, m_specialTokens.endToken }) {
        if (id >= 0)
            m_suppressTokenIndexes.push_back({ 0, 0, id });
    }
}

Platform::ModelRuntime::MLMultiArray& SuppressBlankFilter::filterLogits(
    Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens)
{
    if (std::int64_t(tokens.size()) == m_sampleBegin) {
        // A negative id cannot spoil this maximum: the other id wins, or both are negative and the
        // list is empty.
        detail::forbidIndexes(
            logits, m_suppressTokenIndexes, std::max(m_specialTokens.whitespaceToken, m_specialTokens.endToken));
    }
    return logits;
}

} // namespace Ventriq
