// AnalyzerResultAssembler.h - turns the transcriber's per-utterance results into the cumulative
// results of a streaming engine, with a paragraph break where the speaker paused long enough.
//
// One assembler per transcription; it keeps the text finalised so far and where in the audio the last
// final result ended. A break can only follow a final result whose end was measured the same way
// (word runs or the result's own range) as the next one's start. Main thread (not synchronised).
#pragma once

#include "TavrinMac/Engines/TranscriptionResult.h"

#include <optional>
#include <string>

namespace Platform::Speech {
struct SpeechTranscriptionResult;
}

namespace TavrinMac {

class AnalyzerResultAssembler {
public:
    // Where a result's time came from.
    enum class TimeSource { none, textRuns, resultRange };

    // `paragraphBreaks`: the user's setting, read once when recognition starts.
    explicit AnalyzerResultAssembler(bool paragraphBreaks);

    // A final result appends its text to the finalised text and yields all of it (final); any other
    // result yields the finalised text followed by its own text (not final). Never a status.
    TranscriptionResult assemble(const Platform::Speech::SpeechTranscriptionResult& result);

    const std::string& finalizedText() const { return m_finalized; }
    double lastFinalEnd() const { return m_lastFinalEnd; }
    TimeSource lastFinalEndSource() const { return m_lastFinalEndSource; }

private:
    bool paragraphDue(const Platform::Speech::SpeechTranscriptionResult& result) const;
    void recordEnd(const Platform::Speech::SpeechTranscriptionResult& result);

    bool m_paragraphBreaks;
    std::string m_finalized;
    double m_lastFinalEnd = 0.0;
    TimeSource m_lastFinalEndSource = TimeSource::none;
};

} // namespace TavrinMac
