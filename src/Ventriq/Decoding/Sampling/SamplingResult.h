// SamplingResult.h - the running token and log-probability lists after one sampling step. A value.
#pragma once

#include <cstdint>
#include <vector>

namespace Ventriq {

struct SamplingResult {
    // The caller's tokens with each sampled token appended.
    std::vector<std::int64_t> tokens {};
    // The caller's log-probabilities with the log-probability of each sampled token appended.
    std::vector<float> logProbs {};
    // True when the last sampled token is the end of text (always after finalize).
    bool completed = false;
};

} // namespace Ventriq
