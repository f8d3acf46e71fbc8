/*
 * Joins the run texts without a separator, so any spaces must be in the runs.
 */
#include "Platform/Speech/SpeechTranscriptionResult.h"

namespace Platform::Speech {

std::string SpeechTranscriptionResult::text() const
{
    std::string joined;
    for (const TranscriptionRun& run : runs)
        joined += run.text;
    return joined;
}

} // namespace Platform::Speech
