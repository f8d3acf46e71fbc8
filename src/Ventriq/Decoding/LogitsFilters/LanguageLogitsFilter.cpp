// LanguageLogitsFilter.cpp - minus infinity at every id that is not a language token.
#include "Ventriq/Decoding/LogitsFilters/LanguageLogitsFilter.h"

#include "Ventriq/Decoding/LogitsFilters/LogitsAccess.h"

namespace Ventriq {

// Builds the complement of the language set once, in ascending id order, so that each filter call
// only hands the finished list to forbidIndexes. With logitsDim 5 and languages {1, 3}, the list
// holds ids 0, 2 and 4.
LanguageLogitsFilter::LanguageLogitsFilter(
    std::set<std::int64_t> allLanguageTokens, std::int64_t logitsDim, std::int64_t sampleBegin)
    : m_allLanguageTokens(std::move(allLanguageTokens))
    , m_logitsDim(logitsDim)
    , m_sampleBegin(sampleBegin)
{
    for (std::int64_t id = 0; id < m_logitsDim; ++id) {
        if (!m_allLanguageTokens.contains(id))
            m_nonLanguageTokenIndexes.push_back({ 0, 0, id });
    }
}

Platform::ModelRuntime::MLMultiArray& LanguageLogitsFilter::filterLogits(
    Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens)
{
    // No listed id exceeds logitsDim - 1, so that bound can stand in for the largest id without a
    // scan; an overestimate costs only forbidIndexes' slower path.
    if (std::int64_t(tokens.size()) >= m_sampleBegin)
        detail::forbidIndexes(logits, m_nonLanguageTokenIndexes, m_logitsDim - 1);
    return logits;
}

} // namespace Ventriq
