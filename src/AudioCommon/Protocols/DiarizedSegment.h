// DiarizedSegment.h - a stretch of audio attributed to one speaker of a diarization result.
#pragma once

namespace AudioCommon {

struct DiarizedSegment {
    float startTime = 0;
    float endTime = 0;
    // Index of the speaker within one diarization result.
    int speakerId = 0;
};

} // namespace AudioCommon
