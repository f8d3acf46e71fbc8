// TimedRun.h - a piece of a final result's text with the audio span it was recognised from, and the
// join that starts a new paragraph where the speaker paused long enough.
//
// Plain values and pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Speech {
struct SpeechTranscriptionResult;
}

namespace TavrinMac {

struct TimedRun {
    std::string text;
    // Seconds from the start of the analysed audio; both 0 when the piece carries no time.
    double start = 0.0;
    double end = 0.0;

    friend bool operator==(const TimedRun&, const TimedRun&) = default;
};

// The text between paragraphs: two line feeds.
inline constexpr std::string_view paragraphBreak = "\n\n";
// The shortest pause, in seconds, that starts a new paragraph.
inline constexpr double paragraphGapSeconds = 1.8;

// The runs of `result` in order: a run with a valid start and end opens a new TimedRun; a run without
// one is appended to the previous TimedRun (or opens an untimed one when it comes first).
std::vector<TimedRun> timedRuns(const Platform::Speech::SpeechTranscriptionResult& result);

// Joins `runs`, skipping empty ones. Before a run that starts at least `gapSeconds` after the previous
// non-empty run ended, holds more than white space, and when the text so far does not already end in
// a paragraph break, inserts a paragraph break and drops the run's leading white space.
std::string joinTimedRuns(const std::vector<TimedRun>& runs, double gapSeconds = paragraphGapSeconds);

// ASCII white space and line feeds, as the transcriber emits them.
bool isBlank(std::string_view text);
std::string_view withoutLeadingWhitespace(std::string_view text);

} // namespace TavrinMac
