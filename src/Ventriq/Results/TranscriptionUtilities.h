// TranscriptionUtilities.h - operations on finished results: shifting segments, listing them as
// lines, comparing word lists and merging several results into one. Pure; any thread.
#pragma once

#include "Ventriq/Results/TranscriptionResult.h"
#include "Ventriq/Results/TranscriptionSegment.h"
#include "Ventriq/Results/WordTiming.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq::TranscriptionUtilities {

// A copy moved by `offset` seconds: start, end and every word's times gain the offset, and seek gains
// trunc(offset x 16,000) samples (a float product, truncated toward zero).
TranscriptionSegment offsetSegment(const TranscriptionSegment& segment, float offset);
// One line per segment: its text, or "[start --> end] text" with times printed "%.2f".
std::vector<std::string> segmentLines(const std::vector<TranscriptionSegment>& segments, bool withTimestamps);
// The words of `second` up to the first index where the two lists' normalised words differ.
std::vector<WordTiming> commonWordPrefix(const std::vector<WordTiming>& first, const std::vector<WordTiming>& second);
// `second` without that common prefix.
std::vector<WordTiming> wordsAfterCommonPrefix(
    const std::vector<WordTiming>& first, const std::vector<WordTiming>& second);

// One new result from `results` (null entries are missing results): the confirmed words' texts
// concatenated, else the texts joined by one space (a missing result counts as empty text); the
// present results' segments in order, each renumbered result position + segment position; the first
// present result's language, else "en"; timings combined field by field (earliest starts, longest
// load times, summed work, and a whole-pipeline time that never exceeds the span the pipelines
// covered); no seek time.
std::shared_ptr<TranscriptionResult> mergeResults(const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords = std::nullopt);

} // namespace Ventriq::TranscriptionUtilities
