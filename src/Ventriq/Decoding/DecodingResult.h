// DecodingResult.h - the outcome of decoding one 30-second window. A value whose cache copies share arrays.
#pragma once

#include "Ventriq/Decoding/DecodingCache.h"
#include "Ventriq/Decoding/DecodingFallback.h"
#include "Ventriq/Results/TranscriptionTimings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct DecodingResult {
    // Language code of the window.
    std::string language {};
    // Language code to probability.
    std::map<std::string, float> languageProbs {};
    std::vector<std::int64_t> tokens {};
    // Per token, its id mapped to its log-probability.
    std::vector<std::map<std::int64_t, float>> tokenLogProbs {};
    std::string text {};
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    std::optional<DecodingCache> cache {};
    // Absent in emptyResults(): a consumer that sums timings adds nothing for it.
    std::optional<TranscriptionTimings> timings {};
    std::optional<DecodingFallback> fallback {};

    // Everything empty or 0; cache, timings and fallback absent.
    static DecodingResult emptyResults() { return DecodingResult {}; }
};

} // namespace Ventriq
