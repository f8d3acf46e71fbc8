// RTTMSegment.h - one speaker turn as a line of RTTM text, the exchange format of diarization scoring.
#pragma once

#include <string>

namespace SpeechVAD {

struct RTTMSegment {
    // Recording identifier (the line's second field).
    std::string filename;
    // Onset and length in seconds.
    float startTime = 0;
    float duration = 0;
    std::string speakerLabel;

    // The ten-field "SPEAKER" line; times with three decimals and a point whatever the process locale.
    std::string rttmLine() const;
};

} // namespace SpeechVAD
