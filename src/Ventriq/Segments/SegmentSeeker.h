// SegmentSeeker.h - the engine's segment seeker: timestamp tokens to segments, and word timings by
// dynamic time warping over the decoder's alignment weights.
//
// Stateless: any thread, shared by concurrent transcriptions.
#pragma once

#include "Ventriq/Segments/SegmentSeeking.h"
#include "Ventriq/Results/WordTiming.h"

namespace Ventriq {

class SegmentSeeker : public SegmentSeeking {
public:
    SegmentSeeker() = default;

    // A silent window (no-speech probability above its threshold and the average log-probability not above
    // its own) gives (currentSeek + segmentSize, nothing). Otherwise one segment per slice closed by two
    // consecutive timestamps, or one segment over the whole window when there are none; the seek moves to
    // the last closing timestamp, or by the whole window when the tokens end in text.
    SeekAndSegments segmentsAndNextSeek(const DecodingResult& result, const DecodingOptions& options,
        std::int64_t segmentCountSoFar, std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate,
        std::int64_t timeTokenBegin, const WhisperTokenizer& tokenizer) const override;

    std::vector<TranscriptionSegment> attachWordTimings(std::vector<TranscriptionSegment> segments,
        const Platform::ModelRuntime::MLMultiArray& alignmentWeights, const WhisperTokenizer& tokenizer,
        std::int64_t seek, std::string_view leadingPunctuation, std::string_view trailingPunctuation,
        float lastSpeechTime) const override;

    // (medianDuration, maxDuration): the median of the positive word durations, at most 0.7 s (0 without
    // any), and twice that.
    virtual std::pair<float, float> wordDurationLimits(const std::vector<WordTiming>& words) const;
    // Words after the first that last longer than maxDuration: a sentence-end mark is cut to maxDuration
    // from its start; a word right after a mark keeps maxDuration before its end.
    virtual std::vector<WordTiming> clampLongWordsAtSentenceEnds(
        std::vector<WordTiming> words, float maxDuration) const;
    // Hands the words out to the segments by their text-token counts, shifts them by the window's offset
    // (seek / 16,000), rounds to hundredths and fits the segments' bounds to their first and last words.
    virtual std::vector<TranscriptionSegment> applyWordTimings(std::vector<TranscriptionSegment> segments,
        const std::vector<WordTiming>& words, std::int64_t seek, const WhisperTokenizer& tokenizer,
        float lastSpeechTime, float medianDuration, float maxDuration) const;

private:
    std::vector<WordTiming> alignWords(const std::vector<std::int64_t>& tokens,
        const Platform::ModelRuntime::MLMultiArray& weights, const std::vector<float>& logProbs,
        const WhisperTokenizer& tokenizer) const;
};

} // namespace Ventriq
