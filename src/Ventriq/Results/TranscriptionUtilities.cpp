// TranscriptionUtilities.cpp - segment shifting, lines, word prefixes and result merging.
#include "Ventriq/Results/TranscriptionUtilities.h"

#include "Ventriq/Results/WhisperUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

namespace Ventriq::TranscriptionUtilities {

namespace {

    std::string twoDecimals(float value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
        return text;
    }

    // Combines timings by field name: the minimum for start times, the maximum for load times,
    // zero for a few, and the sum for the rest. fullPipeline is worked out last because it needs
    // the merged pipelineStart.
    TranscriptionTimings mergedTimings(const std::vector<TranscriptionTimings>& all)
    {
        TranscriptionTimings merged;
        // The defaults are not neutral for adding: inputAudioSeconds starts at 0.001, which would
        // end up in the sum. With no input, this all-zero value is the result.
        for (const auto& field : TranscriptionTimings::fields())
            merged.*field.member = 0;
        if (all.empty())
            return merged;

        const std::set<std::string_view> earliest { "pipelineStart", "firstTokenTime" };
        const std::set<std::string_view> longest { "modelLoading", "prewarmLoadTime", "encoderLoadTime",
            "decoderLoadTime", "tokenizerLoadTime" };
        // These are skipped in the loop and stay 0; only fullPipeline gets a value afterwards.
        const std::set<std::string_view> zero { "encoderSpecializationTime", "decoderSpecializationTime",
            "fullPipeline" };

        for (const auto& field : TranscriptionTimings::fields()) {
            const auto member = field.member;
            if (zero.contains(field.name))
                continue;
            if (earliest.contains(field.name)) {
                double value = all.front().*member;
                for (const auto& timings : all)
                    value = std::min(value, timings.*member);
                merged.*member = value;
            } else if (longest.contains(field.name)) {
                double value = all.front().*member;
                for (const auto& timings : all)
                    value = std::max(value, timings.*member);
                merged.*member = value;
            } else {
                // A field named in none of the sets lands here, so a newly added field is summed
                // unless it is listed above.
                for (const auto& timings : all)
                    merged.*member += timings.*member;
            }
        }

        double sum = 0;
        double latestEnd = all.front().pipelineStart + all.front().fullPipeline;
        for (const auto& timings : all) {
            sum += timings.fullPipeline;
            latestEnd = std::max(latestEnd, timings.pipelineStart + timings.fullPipeline);
        }
        // The smaller of total work and elapsed span. Runs starting at 10 for 4 s and at 12 for 5
        // s overlap: the sum is 9, the span 17 - 10 = 7, so 7 is kept. Runs at 0 for 2 s and at 10
        // for 3 s have a gap: the span is 13, so the sum of 5 is kept.
        merged.fullPipeline = std::min(sum, latestEnd - merged.pipelineStart);
        return merged;
    }

} // namespace

TranscriptionSegment offsetSegment(const TranscriptionSegment& segment, float offset)
{
    TranscriptionSegment shifted = segment;
    // Converts seconds to samples at 16,000 per second, dropping any fraction towards zero: an
    // offset of 1.5 moves seek by 24,000.
    shifted.seek += static_cast<std::int64_t>(std::trunc(offset * 16'000.0f));
    shifted.start += offset;
    shifted.end += offset;
    // Word times are on the same clock as the segment, so they have to move by the same offset to
    // stay inside it.
    if (shifted.words) {
        for (auto& word : *shifted.words) {
            word.start += offset;
            word.end += offset;
        }
    }
    return shifted;
}

std::vector<std::string> segmentLines(const std::vector<TranscriptionSegment>& segments, bool withTimestamps)
{
    std::vector<std::string> lines;
    lines.reserve(segments.size());
    for (const auto& segment : segments) {
        if (withTimestamps)
            lines.push_back(
                "[" + twoDecimals(segment.start) + " --> " + twoDecimals(segment.end) + "] " + segment.text);
        else
            lines.push_back(segment.text);
    }
    return lines;
}

std::vector<WordTiming> commonWordPrefix(const std::vector<WordTiming>& first, const std::vector<WordTiming>& second)
{
    std::vector<WordTiming> prefix;
    const std::size_t count = std::min(first.size(), second.size());
    for (std::size_t index = 0; index < count; ++index) {
        // Compares normalised words only; times and scores play no part, so the same word heard at
        // slightly different times still matches.
        if (normalizeForComparison(first[index].word) != normalizeForComparison(second[index].word))
            break;
        // The entry comes from the second list, so the caller gets the timings of that list for
        // the words both agree on.
        prefix.push_back(second[index]);
    }
    return prefix;
}

std::vector<WordTiming> wordsAfterCommonPrefix(
    const std::vector<WordTiming>& first, const std::vector<WordTiming>& second)
{
    // The prefix is never longer than the second list, so the start iterator stays in range. If
    // the whole second list matches, the result is empty.
    const std::size_t common = commonWordPrefix(first, second).size();
    return std::vector<WordTiming>(second.begin() + static_cast<std::ptrdiff_t>(common), second.end());
}

std::shared_ptr<TranscriptionResult> mergeResults(const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords)
{
    std::string text;
    // Confirmed words replace only the text; segments, language and timings still come from the
    // results. They are joined without a separator, so any spacing must be in the words
    // themselves. A present but empty list gives an empty text and does not fall back to the
    // results.
    if (confirmedWords) {
        for (const auto& word : *confirmedWords)
            text += word.word;
    } else {
        for (std::size_t index = 0; index < results.size(); ++index) {
            if (index > 0)
                text += ' ';
            if (results[index])
                text += results[index]->text();
        }
    }

    std::vector<TranscriptionSegment> segments;
    std::vector<TranscriptionTimings> timings;
    std::string language = "en";
    std::int64_t position = 0;
    for (const auto& result : results) {
        if (!result)
            continue;
        // position counts only non-null results, so the language is that of the first usable one,
        // even after leading nulls. "en" remains if there is none.
        if (position == 0)
            language = result->language();
        std::vector<TranscriptionSegment> own = result->segments();
        for (std::size_t index = 0; index < own.size(); ++index) {
            TranscriptionSegment copy = own[index];
            copy.id = position + static_cast<std::int64_t>(index);
            segments.push_back(std::move(copy));
        }
        timings.push_back(result->timings());
        ++position;
    }
    // The merged result carries no seek time, whatever the inputs held. With no usable result, it
    // has no segments and all-zero timings.
    return std::make_shared<TranscriptionResult>(
        std::move(text), std::move(segments), std::move(language), mergedTimings(timings), std::nullopt);
}

} // namespace Ventriq::TranscriptionUtilities
