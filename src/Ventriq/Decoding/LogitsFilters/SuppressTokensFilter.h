// SuppressTokensFilter.h - forbids a fixed list of tokens at every step.
#pragma once

#include "Ventriq/Decoding/LogitsFilters/LogitsFiltering.h"

namespace Ventriq {

class SuppressTokensFilter : public LogitsFiltering {
public:
    // Negative ids can never be written and are left out of the indexes; ids beyond a logits array's
    // width are skipped when filtering it.
    explicit SuppressTokensFilter(std::vector<std::int64_t> suppressTokens);

    const std::vector<std::int64_t>& suppressTokens() const { return m_suppressTokens; }
    // One [0, 0, id] per id, in order.
    const std::vector<std::vector<std::int64_t>>& suppressTokenIndexes() const { return m_suppressTokenIndexes; }

    Platform::ModelRuntime::MLMultiArray& filterLogits(
        Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens) override;

private:
    std::vector<std::int64_t> m_suppressTokens;
    std::vector<std::vector<std::int64_t>> m_suppressTokenIndexes;
};

} // namespace Ventriq
