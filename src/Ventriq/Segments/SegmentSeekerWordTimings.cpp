// SegmentSeekerWordTimings.cpp - word timings: alignment by dynamic time warping, word grouping, duration
// limits, punctuation merging and fitting the words into their segments.
#include "Ventriq/Segments/SegmentSeeker.h"

#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Ventriq/Segments/AlignmentPath.h"
#include "CorvaneCore/Logging.h"
#include "CorvaneCore/MultiArrayUtilities.h"
#include "Ventriq/Segments/PunctuationMerging.h"
#include "CorvaneCore/SupportUtilities.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using CorvaneCore::Logging;
using CorvaneCore::makeMultiArray;
using CorvaneCore::roundToDecimals;

namespace Ventriq {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    // Gives each word of a window its start, end and probability, then fits the words into their
    // segments. attachWordTimings gathers one weight row per token, alignWords reads word times
    // off the warping path through those rows, and wordDurationLimits derives a typical and a
    // largest word length. Clamping and punctuation merging follow, and applyWordTimings deals the
    // words out to the segments. Until that last step times are seconds from the window's start;
    // applyWordTimings adds the window's offset. Token order ties rows, log-probabilities and
    // words together, so it must stay the same throughout.
    constexpr float secondsPerAlignmentFrame = 0.02f;

    float roundedToHundredths(float value) { return roundToDecimals(value, 2); }

    // Matches only when the whole word is one of the marks, so "end." or a mark with a leading
    // space gives false. The escapes are the ideographic full stop and the full-width exclamation
    // and question marks.
    bool isSentenceEnd(const std::string& word)
    {
        static constexpr std::array<std::string_view, 6> marks { ".", "\u3002", "!", "\uFF01", "?", "\uFF1F" };
        return std::find(marks.begin(), marks.end(), word) != marks.end();
    }

    // Storage offset of row `row` of `weights`, its rows being every index of all axes but the last.
    std::int64_t rowOffset(const MLMultiArray& weights, std::int64_t row)
    {
        const auto& shape = weights.shape();
        const auto& strides = weights.strides();
        std::int64_t offset = 0;
        // Peels the row number apart from the second-last axis outwards, like digits of a number.
        // With shape [2, 3, 1500], row 4 gives 4 % 3 = 1 on axis 1, then 4 / 3 = 1 on axis 0, so
        // the offset is strides[1] + strides[0].
        for (std::size_t axis = shape.size() - 1; axis-- > 0;) {
            offset += (row % shape[axis]) * strides[axis];
            row /= shape[axis];
        }
        return offset;
    }

    // The rows of `weights` named by `rows`, in that order, as a dense [rows.size(), columns] array of the
    // weights' element type. Throws segmentingFailed when a row is not in the weights.
    MLMultiArray gatherWeightRows(const MLMultiArray& weights, const std::vector<std::int64_t>& rows)
    {
        const auto& shape = weights.shape();
        const std::int64_t columns = shape.back();
        std::int64_t rowCount = 1;
        for (std::size_t axis = 0; axis + 1 < shape.size(); ++axis)
            rowCount *= shape[axis];

        MLMultiArray gathered = makeMultiArray({ std::int64_t(rows.size()), columns }, weights.dataType(), _Float16(0));
        const std::int64_t columnStride = weights.strides().back();
        // Whole rows can be copied as bytes only if the source holds 16-bit floats lying next to
        // each other; any other type or stride goes element by element through floatValue.
        const bool rawRows = weights.dataType() == MLMultiArrayDataType::float16 && columnStride == 1;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // Must come before rowOffset, whose modulo would wrap a row past the end onto an
            // earlier one: with shape [2, 3, 1500], row 6 would land on row 0.
            if (rows[k] >= rowCount)
                throw WhisperError::segmentingFailed("Invalid shape in alignmentWeights");
            const std::int64_t source = rowOffset(weights, rows[k]);
            const std::int64_t destination = std::int64_t(k) * columns;
            if (rawRows) {
                std::memcpy(gathered.float16Values().data() + destination, weights.float16Values().data() + source,
                    std::size_t(columns) * sizeof(_Float16));
                continue;
            }
            for (std::int64_t j = 0; j < columns; ++j)
                gathered.setFloatValue(
                    std::size_t(destination + j), weights.floatValue(std::size_t(source + j * columnStride)));
        }
        return gathered;
    }

} // namespace

std::vector<TranscriptionSegment> SegmentSeeker::attachWordTimings(std::vector<TranscriptionSegment> segments,
    const MLMultiArray& alignmentWeights, const WhisperTokenizer& tokenizer, std::int64_t seek,
    std::string_view leadingPunctuation, std::string_view trailingPunctuation, float lastSpeechTime) const
{
    // Every token of the segments with its weight row and its log-probability (0 when the segment has
    // none recorded for it).
    std::vector<std::int64_t> wordTokens;
    // Rows are numbered across all segments without a restart, special tokens included, because
    // row k of the weights belongs to the k-th token overall.
    std::vector<std::int64_t> rows;
    std::vector<float> logProbs;
    for (const TranscriptionSegment& segment : segments) {
        for (std::size_t i = 0; i < segment.tokens.size(); ++i) {
            const std::int64_t token = segment.tokens[i];
            rows.push_back(std::int64_t(wordTokens.size()));
            wordTokens.push_back(token);
            float logProb = 0;
            if (i < segment.tokenLogProbs.size()) {
                if (auto found = segment.tokenLogProbs[i].find(token); found != segment.tokenLogProbs[i].end())
                    logProb = found->second;
            }
            logProbs.push_back(logProb);
        }
    }

    // gatherWeightRows takes the last axis as columns and so needs at least one axis. The check
    // runs even when there are no tokens.
    if (alignmentWeights.shape().empty())
        throw WhisperError::segmentingFailed("Invalid shape in alignmentWeights");

    std::vector<WordTiming> words;
    // Without tokens there is nothing to align (and no empty weights array to make).
    if (!wordTokens.empty()) {
        const MLMultiArray weights = gatherWeightRows(alignmentWeights, rows);
        if (Logging::shared().logLevel() <= Logging::LogLevel::debug)
            Logging::debug("Alignment weights shape:", MLMultiArray::describeShape(weights.shape()));
        words = alignWords(wordTokens, weights, logProbs, tokenizer);
    }

    // The limits come from the unmerged words, and clamping must precede merging because
    // isSentenceEnd recognises a mark only while it is a word of its own. With no words both
    // limits are 0 and applyWordTimings leaves the segment times as they were.
    const auto [medianDuration, maxDuration] = wordDurationLimits(words);
    words = clampLongWordsAtSentenceEnds(std::move(words), maxDuration);
    if (!words.empty())
        words = detail::mergePunctuation(words, leadingPunctuation, trailingPunctuation);
    return applyWordTimings(std::move(segments), words, seek, tokenizer, lastSpeechTime, medianDuration, maxDuration);
}

// Returns no words when the tokens form one word or none. Otherwise a word runs from the start of
// its first token to the end of its last. For text indices 0, 0, 1, 1, 2 at frames 0 to 4, the
// token starts are 0, 0.04 and 0.08 s and the ends 0.04, 0.08 and 0.08 s.
std::vector<WordTiming> SegmentSeeker::alignWords(const std::vector<std::int64_t>& tokens, const MLMultiArray& weights,
    const std::vector<float>& logProbs, const WhisperTokenizer& tokenizer) const
{
    const detail::AlignmentPath path = detail::dynamicTimeWarping(weights);
    const auto [wordTexts, wordTokenLists] = tokenizer.splitIntoWords(tokens);
    if (wordTexts.size() <= 1)
        return {};

    // A new token starts wherever the path moves on to the next text index.
    std::vector<float> startTimes { 0.0f };
    std::vector<float> endTimes;
    for (std::size_t k = 1; k < path.textIndices.size(); ++k) {
        if (path.textIndices[k] != path.textIndices[k - 1]) {
            const float time = float(path.timeIndices[k]) * secondsPerAlignmentFrame;
            startTimes.push_back(time);
            endTimes.push_back(time);
        }
    }
    // The last token has no successor to end it, so it ends at the path's final frame; an empty
    // path gives 1500 * 0.02 = 30 s.
    endTimes.push_back(float(path.timeIndices.empty() ? 1500 : path.timeIndices.back()) * secondsPerAlignmentFrame);

    // Lists shorter than the words (weights that do not fit the tokens) are read at their last entry.
    auto at
        = [](const std::vector<float>& times, std::size_t index) { return times[std::min(index, times.size() - 1)]; };
    std::vector<WordTiming> words;
    std::size_t position = 0;
    for (std::size_t w = 0; w < wordTexts.size() && w < wordTokenLists.size(); ++w) {
        const std::size_t n = wordTokenLists[w].size();
        if (n == 0)
            continue;
        // The probability is the exponential of the mean log-probability: -0.1 and -0.3 give
        // exp(-0.2), about 0.82. A missing entry adds 0 yet still counts in n.
        float logProbSum = 0;
        for (std::size_t i = position; i < position + n; ++i)
            logProbSum += i < logProbs.size() ? logProbs[i] : 0.0f;
        words.push_back({ wordTexts[w], wordTokenLists[w], at(startTimes, position), at(endTimes, position + n - 1),
            std::exp(logProbSum / float(n)) });
        position += n;
    }
    return words;
}

std::pair<float, float> SegmentSeeker::wordDurationLimits(const std::vector<WordTiming>& words) const
{
    std::vector<float> durations;
    for (const WordTiming& word : words) {
        if (word.duration() > 0)
            durations.push_back(word.duration());
    }
    std::sort(durations.begin(), durations.end());
    const float median = durations.empty() ? 0.0f : durations[durations.size() / 2];
    const float medianDuration = std::min(median, 0.7f);
    return { medianDuration, medianDuration * 2 };
}

// Shortens an overlong sentence mark from its end and an overlong word after such a mark from its
// start. With a maximum of 1.0, a mark at 3.0 to 5.0 becomes 3.0 to 4.0, and a word there after a
// mark becomes 4.0 to 5.0. The first word is never changed, having no predecessor to look at.
std::vector<WordTiming> SegmentSeeker::clampLongWordsAtSentenceEnds(
    std::vector<WordTiming> words, float maxDuration) const
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        WordTiming& word = words[i];
        if (!(word.duration() > maxDuration))
            continue;
        if (isSentenceEnd(word.word))
            word.end = word.start + maxDuration;
        else if (isSentenceEnd(words[i - 1].word))
            word.start = word.end - maxDuration;
    }
    return words;
}

std::vector<TranscriptionSegment> SegmentSeeker::applyWordTimings(std::vector<TranscriptionSegment> segments,
    const std::vector<WordTiming>& words, std::int64_t seek, const WhisperTokenizer& tokenizer, float lastSpeechTime,
    float medianDuration, float maxDuration) const
{
    const std::int64_t specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    const float offset = float(seek) / 16000.0f;
    // This cursor runs on across segments, so each word is handed out at most once and in order.
    std::size_t nextWord = 0;
    float lastSpeech = lastSpeechTime;
    std::optional<float> previousSegmentEnd;

    for (TranscriptionSegment& segment : segments) {
        const auto textTokenCount = std::size_t(std::count_if(
            segment.tokens.begin(), segment.tokens.end(), [&](std::int64_t t) { return t < specialTokenBegin; }));
        std::vector<WordTiming> segmentWords;
        std::size_t savedTokens = 0;
        // Takes words until the segment's text tokens are covered. A word is never split: with 3
        // text tokens and words of 2 tokens each, both words go to this segment.
        while (nextWord < words.size() && savedTokens < textTokenCount) {
            const WordTiming& word = words[nextWord++];
            std::vector<std::int64_t> textTokens;
            for (std::int64_t token : word.tokens) {
                if (token < specialTokenBegin)
                    textTokens.push_back(token);
            }
            if (textTokens.empty())
                continue;
            WordTiming timed;
            // The word's own text is kept unless special tokens were dropped from it; then it is
            // decoded again from what remains.
            timed.word = textTokens.size() == word.tokens.size() ? word.word : tokenizer.decode(textTokens);
            timed.start = roundedToHundredths(offset + word.start);
            timed.end = roundedToHundredths(offset + word.end);
            timed.probability = roundedToHundredths(word.probability);
            // A very short word is stretched backwards into the gap before it, never past the
            // previous word's end. With a median of 0.4, a word at 1.50 to 1.52 after an end of
            // 1.00 starts at 1.30; after an end of 1.40 it starts at 1.40.
            if (timed.end - timed.start < medianDuration / 4) {
                const std::optional<float> previousEnd
                    = segmentWords.empty() ? previousSegmentEnd : std::optional(segmentWords.back().end);
                if (previousEnd && *previousEnd < timed.start)
                    timed.start
                        = roundedToHundredths(timed.start - std::min(medianDuration / 2, timed.start - *previousEnd));
            }
            savedTokens += textTokens.size();
            timed.tokens = std::move(textTokens);
            segmentWords.push_back(std::move(timed));
        }

        if (!segmentWords.empty()) {
            WordTiming& first = segmentWords.front();
            WordTiming* second = segmentWords.size() >= 2 ? &segmentWords[1] : nullptr;
            // A first word that runs long right after a pause is cut down to the largest word length.
            if (first.end - lastSpeech > medianDuration * 4
                && (first.end - first.start > maxDuration || (second && second->end - first.start > maxDuration * 2))) {
                // With a maximum of 1.0, last speech at 0 and words at 2.0 to 5.0 and 5.0 to 6.5,
                // the boundary is max(3.25, 5.5) = 5.5. The words become 4.5 to 5.5 and 5.5 to
                // 6.5.
                if (second && second->end - second->start > maxDuration) {
                    const float boundary = std::max(second->end / 2, second->end - maxDuration);
                    first.end = boundary;
                    second->start = boundary;
                }
                first.start = std::max(lastSpeech, first.end - maxDuration);
            }
            // If the word starts over 0.5 s before a segment start that it still overlaps, the
            // segment's time is kept and the word is shortened; otherwise the segment adopts the
            // word's start. With a segment start of 10.0, a median of 0.5 and a word at 9.0 to
            // 10.2, the word starts at 9.7.
            if (segment.start < first.end && first.start < segment.start - 0.5f)
                first.start = std::max(0.0f, std::min(segment.start, first.end - medianDuration));
            else
                segment.start = first.start;

            WordTiming& last = segmentWords.back();
            // The same choice at the other end, made after the first word is settled because a
            // lone word is both first and last. With a segment end of 12.0, a median of 0.5 and a
            // word at 11.8 to 13.0, the word ends at 12.3.
            if (last.start < segment.end && segment.end + 0.5f < last.end) {
                last.end = std::max(segment.end, last.start + medianDuration);
                lastSpeech = segment.end;
            } else {
                segment.end = last.end;
                lastSpeech = last.end;
            }
        }
        segment.words = std::move(segmentWords);
        // Set after the fitting above, so the next segment's first word stretches back no further
        // than the adjusted end.
        previousSegmentEnd = segment.end;
    }
    return segments;
}

} // namespace Ventriq
