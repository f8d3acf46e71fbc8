// TranscriptionProgress.h - what the per-window progress callback is told. A value; no JSON form.
#pragma once

#include "Ventriq/Results/TranscriptionTimings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct TranscriptionProgress {
    TranscriptionTimings timings {};
    std::string text {};
    std::vector<std::int64_t> tokens {};
    std::optional<float> temperature {};
    std::optional<float> avgLogprob {};
    std::optional<float> compressionRatio {};
    std::int64_t windowId = 0;
};

} // namespace Ventriq
