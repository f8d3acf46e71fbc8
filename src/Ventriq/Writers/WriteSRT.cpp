// WriteSRT.cpp - numbered SubRip cues, per word where the segment has words.
#include "Ventriq/Writers/WriteSRT.h"

namespace Ventriq {

Outcome<std::string> WriteSRT::writeResult(const TranscriptionResult& result, const std::string& fileName)
{
    try {
        std::string text;
        // Counts on across segments and is raised once per cue: a segment with two words followed
        // by one without words gives cues 1, 2 and 3.
        std::int64_t index = 1;
        for (const auto& segment : result.segments()) {
            // An empty word list counts as none; otherwise the segment's text would be lost.
            if (segment.words && !segment.words->empty()) {
                for (const auto& word : *segment.words)
                    text += srtCue(index++, word.start, word.end, word.word);
            } else {
                text += srtCue(index++, segment.start, segment.end, segment.text);
            }
        }
        return Outcome<std::string>::success(writeFile(fileName, ".srt", text));
    } catch (...) {
        return Outcome<std::string>::failure(std::current_exception());
    }
}

} // namespace Ventriq
