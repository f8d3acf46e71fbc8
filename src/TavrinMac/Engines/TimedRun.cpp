/*
 * Converts recogniser output into text runs with plain start and end times, then joins them into
 * one string, turning long pauses into paragraph breaks. The whitespace helpers keep those breaks
 * tidy.
 */
#include "TavrinMac/Engines/TimedRun.h"

#include "Platform/Speech/SpeechTranscriptionResult.h"

namespace TavrinMac {

namespace {

    constexpr std::string_view whitespace = " \t\n\r\f\v";

} // namespace

bool isBlank(std::string_view text) { return text.find_first_not_of(whitespace) == std::string_view::npos; }

std::string_view withoutLeadingWhitespace(std::string_view text)
{
    const auto first = text.find_first_not_of(whitespace);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::vector<TimedRun> timedRuns(const Platform::Speech::SpeechTranscriptionResult& result)
{
    std::vector<TimedRun> runs;
    for (const auto& run : result.runs) {
        const auto& range = run.audioTimeRange;
        // A run lacking either time lends its text to the run before it, whose times stay
        // unchanged; with no run before it, it starts the list at 0.0 to 0.0.
        if (range && range->start && range->end)
            runs.push_back({ run.text, *range->start, *range->end });
        else if (!runs.empty())
            runs.back().text += run.text;
        else
            runs.push_back({ run.text, 0.0, 0.0 });
    }
    return runs;
}

std::string joinTimedRuns(const std::vector<TimedRun>& runs, double gapSeconds)
{
    std::string joined;
    const TimedRun* previous = nullptr;
    for (const TimedRun& run : runs) {
        if (run.text.empty())
            continue;
        if (previous) {
            const double pause = run.start - previous->end;
            // With a gap of 1.0, a run starting at 3.5 after one ending at 2.0 opens a paragraph.
            // Blank runs never do, yet they still become previous, so the next pause is measured
            // from their end.
            if (pause >= gapSeconds && !isBlank(run.text) && !joined.ends_with(paragraphBreak)) {
                joined += paragraphBreak;
                joined += withoutLeadingWhitespace(run.text);
            } else {
                joined += run.text;
            }
        } else {
            joined = run.text;
        }
        previous = &run;
    }
    return joined;
}

} // namespace TavrinMac
