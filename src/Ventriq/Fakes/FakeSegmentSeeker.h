// FakeSegmentSeeker.h - a seeker whose next seek a test scripts; it records every window it is given.
//
// By default each window gives one segment of the decoded text tokens, from the window's start to its
// end, and the next seek is the window's end. Word timings are returned unchanged.
#pragma once

#include "Ventriq/Segments/SegmentSeeking.h"

#include <functional>
#include <mutex>

namespace Ventriq::Fakes {

class FakeSegmentSeeker final : public SegmentSeeking {
public:
    struct Window {
        std::int64_t seek = 0;
        std::int64_t segmentSize = 0;
    };
    using Script = std::function<SeekAndSegments(
        const DecodingResult& result, const Window& window, const SeekAndSegments& byDefault)>;

    SeekAndSegments segmentsAndNextSeek(const DecodingResult& result, const DecodingOptions& options,
        std::int64_t segmentCountSoFar, std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate,
        std::int64_t timeTokenBegin, const WhisperTokenizer& tokenizer) const override;
    std::vector<TranscriptionSegment> attachWordTimings(std::vector<TranscriptionSegment> segments,
        const Platform::ModelRuntime::MLMultiArray& alignmentWeights, const WhisperTokenizer& tokenizer,
        std::int64_t seek, std::string_view leadingPunctuation, std::string_view trailingPunctuation,
        float lastSpeechTime) const override;

    Script script;
    std::vector<Window> windows() const;

private:
    mutable std::mutex m_mutex;
    mutable std::vector<Window> m_windows;
};

} // namespace Ventriq::Fakes
