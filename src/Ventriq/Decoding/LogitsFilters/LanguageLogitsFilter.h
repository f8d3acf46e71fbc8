// LanguageLogitsFilter.h - leaves only language tokens possible (language detection).
#pragma once

#include "Ventriq/Decoding/LogitsFilters/LogitsFiltering.h"

#include <set>

namespace Ventriq {

class LanguageLogitsFilter : public LogitsFiltering {
public:
    // `logitsDim`: the logits width V; the indexes of every id in [0, logitsDim) that is not a language
    // token are built here, so filtering only writes. Ids beyond a narrower array are skipped.
    LanguageLogitsFilter(std::set<std::int64_t> allLanguageTokens, std::int64_t logitsDim, std::int64_t sampleBegin);

    const std::set<std::int64_t>& allLanguageTokens() const { return m_allLanguageTokens; }
    std::int64_t logitsDim() const { return m_logitsDim; }
    std::int64_t sampleBegin() const { return m_sampleBegin; }
    const std::vector<std::vector<std::int64_t>>& nonLanguageTokenIndexes() const { return m_nonLanguageTokenIndexes; }

    // Forbids every non-language token once the sequence holds at least sampleBegin tokens.
    Platform::ModelRuntime::MLMultiArray& filterLogits(
        Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens) override;

private:
    std::set<std::int64_t> m_allLanguageTokens;
    std::int64_t m_logitsDim;
    std::int64_t m_sampleBegin;
    std::vector<std::vector<std::int64_t>> m_nonLanguageTokenIndexes;
};

} // namespace Ventriq
