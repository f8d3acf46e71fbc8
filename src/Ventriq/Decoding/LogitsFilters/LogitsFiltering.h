// LogitsFiltering.h - a rule that forbids tokens before sampling by writing minus infinity into their logits.
//
// The decoding loop passes each step's logits ([1, 1, V] of 16-bit floats) through its list of filters.
// A filter's fields are fixed at construction, so one filter may serve several decodes, but a logits
// array is edited by the one task that owns it.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::ModelRuntime {
class MLMultiArray;
}

namespace Ventriq {

class LogitsFiltering {
public:
    virtual ~LogitsFiltering() = default;

    // Edits `logits` in place given the token sequence so far (prompt included); returns `logits`.
    virtual Platform::ModelRuntime::MLMultiArray& filterLogits(
        Platform::ModelRuntime::MLMultiArray& logits, const std::vector<std::int64_t>& tokens)
        = 0;
};

} // namespace Ventriq
