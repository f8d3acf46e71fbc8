// SpeechSegment.h - one stretch of speech, in seconds from the start of the audio.
#pragma once

namespace AudioCommon {

struct SpeechSegment {
    float startTime = 0;
    float endTime = 0;

    float duration() const { return endTime - startTime; }
};

} // namespace AudioCommon
