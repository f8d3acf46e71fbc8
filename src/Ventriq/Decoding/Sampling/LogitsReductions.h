// LogitsReductions.h - scaling, the maximum and the log-sum-exp of a row of logits, eight lanes at a time.
//
// The sampler and the timestamp rule reduce one vocabulary-wide row per decoded token; these kernels
// keep that a small share of a decoder step. Pure; any thread.
#pragma once

#include <cstddef>
#include <span>

namespace Ventriq::detail {

struct LargestLogit {
    // Position of the first of equal maxima; 0 when no value is above minus infinity.
    std::size_t index = 0;
    float value = 0;
};

// Every value divided by `divisor`, in place (a true division, as a scalar loop would give).
void divideLogits(std::span<float> values, float divisor);

// NaN values are passed over.
LargestLogit largestLogit(std::span<const float> values);

// log Σ e^(v - maximum) + maximum over `values`, with `maximum` their largest value (largestLogit's);
// minus infinity when every value is minus infinity or there are none. NaN values make it NaN.
double logSumExp(std::span<const float> values, float maximum);

} // namespace Ventriq::detail
