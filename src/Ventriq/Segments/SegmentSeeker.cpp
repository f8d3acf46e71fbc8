// SegmentSeeker.cpp - timestamp tokens to segments and the next seek.
//
// The word-timing half lives in SegmentSeekerWordTimings.cpp.
#include "Ventriq/Segments/SegmentSeeker.h"

#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Decoding/DecodingResult.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <cmath>

namespace Ventriq {

namespace {

    // One timestamp step: 0.02 s in single precision.
    constexpr float secondsPerTimestamp = 0.02f;

    // Filters only what is decoded. The segment's own token list keeps the special tokens, so its
    // text and tokens need not correspond one to one.
    std::string segmentText(
        const WhisperTokenizer& tokenizer, const std::vector<std::int64_t>& tokens, bool skipSpecialTokens)
    {
        if (!skipSpecialTokens)
            return tokenizer.decode(tokens);
        const std::int64_t specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
        std::vector<std::int64_t> textTokens;
        for (std::int64_t token : tokens) {
            if (token < specialTokenBegin)
                textTokens.push_back(token);
        }
        return tokenizer.decode(textTokens);
    }

    // Without a no-speech threshold no window is silent. With thresholds of 0.6 and -1.0, a
    // no-speech probability of 0.8 is silent at an average log-probability of -1.5, but not at
    // -0.4, where the decoder was confident enough to keep the text.
    bool isSilentWindow(const DecodingResult& result, const DecodingOptions& options)
    {
        if (!options.noSpeechThreshold || !(result.noSpeechProb > *options.noSpeechThreshold))
            return false;
        return !(options.logProbThreshold && result.avgLogProb > *options.logProbThreshold);
    }

} // namespace

SegmentSeeking::SeekAndSegments SegmentSeeker::segmentsAndNextSeek(const DecodingResult& result,
    const DecodingOptions& options, std::int64_t segmentCountSoFar, std::int64_t currentSeek, std::int64_t segmentSize,
    std::int64_t sampleRate, std::int64_t timeTokenBegin, const WhisperTokenizer& tokenizer) const
{
    if (isSilentWindow(result, options))
        return { currentSeek + segmentSize, std::nullopt };

    // Seeks count samples, segment times count seconds: a seek of 480,000 at 16,000 samples per
    // second is 30 s.
    const float timeOffset = float(currentSeek) / float(sampleRate);
    const std::vector<std::int64_t>& tokens = result.tokens;
    const std::size_t count = tokens.size();
    std::vector<bool> isTimestamp(count);
    for (std::size_t i = 0; i < count; ++i)
        isTimestamp[i] = tokens[i] >= timeTokenBegin;

    bool singleTimestampEnding = false;
    bool noTimestampEnding = false;
    if (count >= 3) {
        // The last three tokens decide how the window ends: text, timestamp, then one closing
        // non-timestamp token, or no timestamp at all. With fewer than three tokens both flags
        // stay false.
        const bool a = isTimestamp[count - 3], b = isTimestamp[count - 2], c = isTimestamp[count - 1];
        singleTimestampEnding = !a && b && !c;
        noTimestampEnding = !a && !b && !c;
    }

    std::vector<std::size_t> sliceEnds;
    // The first timestamp of a pair closes a slice and the second opens the next, so the exclusive
    // end is the index of the second. Tokens T A T T B T E, with T a timestamp, give one end here,
    // 3.
    for (std::size_t i = 1; i < count; ++i) {
        if (isTimestamp[i] && isTimestamp[i - 1])
            sliceEnds.push_back(i);
    }

    auto newSegment = [&](std::size_t begin, std::size_t end, float start, float finish) {
        TranscriptionSegment segment;
        segment.seek = currentSeek;
        segment.start = start;
        segment.end = finish;
        segment.tokens.assign(tokens.begin() + std::ptrdiff_t(begin), tokens.begin() + std::ptrdiff_t(end));
        segment.text = segmentText(tokenizer, segment.tokens, options.skipSpecialTokens);
        // The log-probability list may be shorter than the token list, so the range is cut to what
        // exists and may come out empty.
        const std::size_t logProbEnd = std::min(end, result.tokenLogProbs.size());
        if (begin < logProbEnd)
            segment.tokenLogProbs.assign(result.tokenLogProbs.begin() + std::ptrdiff_t(begin),
                result.tokenLogProbs.begin() + std::ptrdiff_t(logProbEnd));
        segment.temperature = result.temperature;
        segment.avgLogprob = result.avgLogProb;
        segment.compressionRatio = result.compressionRatio;
        segment.noSpeechProb = result.noSpeechProb;
        return segment;
    };

    if (sliceEnds.empty()) {
        float duration = float(segmentSize) / float(sampleRate);
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
            // Strictly greater, so a timestamp of zero does not shrink the segment to no length. A
            // last timestamp 150 steps in gives 3.0 s; without one, the segment spans the whole
            // window. The seek moves by the full window either way.
            if (*it > timeTokenBegin) {
                duration = float(*it - timeTokenBegin) * secondsPerTimestamp;
                break;
            }
        }
        TranscriptionSegment segment = newSegment(0, count, timeOffset, timeOffset + duration);
        segment.id = segmentCountSoFar;
        return { currentSeek + segmentSize, std::vector<TranscriptionSegment> { std::move(segment) } };
    }

    if (singleTimestampEnding) {
        std::size_t lastTimestamp = count - 1;
        // Needs no lower bound: singleTimestampEnding guarantees a timestamp just before the last
        // token. In the example T A T T B T E this adds the end 6, leaving the slices 0 to 3 and 3
        // to 6, with E outside both.
        while (!isTimestamp[lastTimestamp])
            --lastTimestamp;
        sliceEnds.push_back(lastTimestamp + 1);
    } else if (noTimestampEnding) {
        sliceEnds.push_back(count);
    }

    std::vector<TranscriptionSegment> segments;
    std::size_t sliceBegin = 0;
    for (std::size_t sliceEnd : sliceEnds) {
        std::optional<std::int64_t> first;
        std::int64_t last = 0;
        for (std::size_t i = sliceBegin; i < sliceEnd; ++i) {
            if (isTimestamp[i]) {
                // value_or keeps the first timestamp once it is set, while `last` follows each
                // later one. A slice with a single timestamp therefore starts and ends at the same
                // time.
                first = first.value_or(tokens[i]);
                last = tokens[i];
            }
        }
        if (first) {
            // With an offset of 30 s and timestamps 50 and 150 steps in, the segment runs from
            // 31.0 to 33.0 s.
            TranscriptionSegment segment
                = newSegment(sliceBegin, sliceEnd, timeOffset + float(*first - timeTokenBegin) * secondsPerTimestamp,
                    timeOffset + float(last - timeTokenBegin) * secondsPerTimestamp);
            // Numbered by segments kept so far, so ids continue from the earlier windows without
            // gaps.
            segment.id = segmentCountSoFar + std::int64_t(segments.size());
            segments.push_back(std::move(segment));
        }
        sliceBegin = sliceEnd;
    }

    if (noTimestampEnding)
        return { currentSeek + segmentSize, std::move(segments) };
    const std::size_t lastSliceEnd = sliceEnds.back();
    // With a single closing timestamp, the slice end is one past it, hence the step back.
    // Otherwise the end is the index of a pair's second timestamp, which is inside the list. The
    // case where the end equals the token count has already returned above.
    const std::int64_t seekToken = tokens[singleTimestampEnding ? lastSliceEnd - 1 : lastSliceEnd];
    // Converts steps to samples: 150 steps are 3.0 s, or 48,000 samples at 16,000 per second.
    // Tokens after that timestamp are not in any segment; their audio lies ahead of the new seek.
    const float advance = float(seekToken - timeTokenBegin) * secondsPerTimestamp * float(sampleRate);
    return { currentSeek + std::int64_t(std::trunc(advance)), std::move(segments) };
}

} // namespace Ventriq
