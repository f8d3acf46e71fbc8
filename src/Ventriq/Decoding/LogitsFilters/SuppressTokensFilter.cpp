// SuppressTokensFilter.cpp - minus infinity at a fixed list of token ids.
#include "Ventriq/Decoding/LogitsFilters/SuppressTokensFilter.h"

#include "Ventriq/Decoding/LogitsFilters/LogitsAccess.h"

#include <algorithm>

namespace Ventriq {

namespace {

    // Turns the non-negative ids into an index list at construction and writes that list on each
    // call, whatever the token sequence. The largest id is found again per call, since it decides
    // whether forbidIndexes must drop ids past the row's end.
    std::int64_t largestIndexedId(const std::vector<std::vector<std::int64_t>>& indexes)
    {
        // Stays -1 for an empty list, which is below any width, so forbidIndexes fills directly
        // with nothing to write.
        std::int64_t largest = -1;
        for (const auto& index : indexes)
            largest = std::max(largest, index.back());
        return largest;
    }

} // namespace

SuppressTokensFilter::SuppressTokensFilter(std::vector<std::int64_t> suppressTokens)
    : m_suppressTokens(std::move(suppressTokens))
{
    for (std::int64_t id : m_suppressTokens) {
        if (id >= 0)
            m_suppressTokenIndexes.push_back({ 0, 0, id });
    }
}

Platform::ModelRuntime::MLMultiArray& SuppressTokensFilter::filterLogits(
    Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>&)
{
    detail::forbidIndexes(logits, m_suppressTokenIndexes, largestIndexedId(m_suppressTokenIndexes));
    return logits;
}

} // namespace Ventriq
