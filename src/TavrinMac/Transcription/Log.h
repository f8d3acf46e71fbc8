// Log.h - the log channels of TavrinMac/Transcription, one per category. Created on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace TavrinMac::TranscriptionLog {

inline const Platform::Foundation::Logger& chunking()
{
    static const Platform::Foundation::Logger log("org.tavrin.transcription", "Chunking");
    return log;
}

inline const Platform::Foundation::Logger& speechObservation()
{
    static const Platform::Foundation::Logger log("org.tavrin.transcription", "SpeechObservation");
    return log;
}

} // namespace TavrinMac::TranscriptionLog
