// WriteVTT.cpp - WebVTT cues, per word where the segment has words.
#include "Ventriq/Writers/WriteVTT.h"

namespace Ventriq {

Outcome<std::string> WriteVTT::writeResult(const TranscriptionResult& result, const std::string& fileName)
{
    try {
        // The header and its blank line stand even when there are no segments, so an empty result
        // still gives a file that holds them.
        std::string text = "WEBVTT\n\n";
        for (const auto& segment : result.segments()) {
            // A word list that is present but empty falls back to the segment's own text and
            // times.
            if (segment.words && !segment.words->empty()) {
                for (const auto& word : *segment.words)
                    text += vttCue(word.start, word.end, word.word);
            } else {
                text += vttCue(segment.start, segment.end, segment.text);
            }
        }
        return Outcome<std::string>::success(writeFile(fileName, ".vtt", text));
    } catch (...) {
        return Outcome<std::string>::failure(std::current_exception());
    }
}

} // namespace Ventriq
