// TranscriptionSegment.h - one timed stretch of recognised text with its tokens and scores. A value.
//
// Times are seconds; `seek` is the sample index (16,000 per second) of the window it came from.
#pragma once

#include "CorvaneCore/JsonCoder.h"
#include "Ventriq/Results/WordTiming.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct TranscriptionSegment {
    std::int64_t id = 0;
    std::int64_t seek = 0;
    float start = 0;
    float end = 0;
    std::string text {};
    std::vector<std::int64_t> tokens {};
    // Per token, its id mapped to its log-probability.
    std::vector<std::map<std::int64_t, float>> tokenLogProbs {};
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    // Word timings when they were asked for.
    std::optional<std::vector<WordTiming>> words {};

    float duration() const { return end - start; }

    // Keys in field order; "words" is left out when absent and reads null as absent. Each map of
    // "tokenLogProbs" is an object keyed by the token ids in decimal.
    CorvaneCore::Json toJson() const;
    static TranscriptionSegment fromJson(const CorvaneCore::Json& json);

    friend bool operator==(const TranscriptionSegment&, const TranscriptionSegment&) = default;
};

} // namespace Ventriq

template <> struct std::hash<Ventriq::TranscriptionSegment> {
    std::size_t operator()(const Ventriq::TranscriptionSegment& segment) const noexcept;
};
