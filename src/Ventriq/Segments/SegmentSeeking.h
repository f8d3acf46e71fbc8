// SegmentSeeking.h - turns a decoded window into timed segments and the next seek, and times its words.
//
// Implementations keep no state between calls: one seeker may serve concurrent transcriptions.
#pragma once

#include "Ventriq/Results/TranscriptionSegment.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::ModelRuntime {
class MLMultiArray;
}

namespace Ventriq {

struct DecodingOptions;
struct DecodingResult;
class WhisperTokenizer;

class SegmentSeeking {
public:
    // The next seek (samples) and the window's segments; no segments when the window is skipped as silent.
    using SeekAndSegments = std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>>;

    virtual ~SegmentSeeking() = default;

    // `segmentCountSoFar`: segments already made for the whole audio (the first new id); `currentSeek`
    // and `segmentSize`: the window's start and length in samples.
    virtual SeekAndSegments segmentsAndNextSeek(const DecodingResult& result, const DecodingOptions& options,
        std::int64_t segmentCountSoFar, std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate,
        std::int64_t timeTokenBegin, const WhisperTokenizer& tokenizer) const = 0;

    // The window's segments with their `words` filled. Row k of `alignmentWeights` (16-bit floats, last
    // axis = audio frames of 0.02 s) belongs to the k-th token of the segments taken in order; `seek` is
    // the window's start in samples; `lastSpeechTime` (seconds) is where speech last ended. Throws
    // WhisperError (segmentingFailed) for weights that do not fit the tokens.
    virtual std::vector<TranscriptionSegment> attachWordTimings(std::vector<TranscriptionSegment> segments,
        const Platform::ModelRuntime::MLMultiArray& alignmentWeights, const WhisperTokenizer& tokenizer,
        std::int64_t seek, std::string_view leadingPunctuation, std::string_view trailingPunctuation,
        float lastSpeechTime) const = 0;
};

} // namespace Ventriq
