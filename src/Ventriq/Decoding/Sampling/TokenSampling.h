// TokenSampling.h - the decoder's token sampler: picks the next token from filtered logits.
//
// The lists travel through the calls (passed in by value, handed back in the result), so a sampler
// keeps no state between steps. One decoding task uses a sampler at a time.
#pragma once

#include "Ventriq/Decoding/Sampling/SamplingResult.h"

#include <cstdint>
#include <vector>

namespace Platform::ModelRuntime {
class MLMultiArray;
}

namespace Ventriq {

class TokenSampling {
public:
    virtual ~TokenSampling() = default;

    // Samples the next token from `logits` ([1, 1, V] of 16-bit floats, already filtered) and
    // appends it and its log-probability to the lists.
    virtual SamplingResult update(std::vector<std::int64_t> tokens, const Platform::ModelRuntime::MLMultiArray& logits,
        std::vector<float> logProbs)
        = 0;
    // The lists, ending with the end-of-text token, with `completed` set.
    virtual SamplingResult finalize(std::vector<std::int64_t> tokens, std::vector<float> logProbs) = 0;
};

} // namespace Ventriq
