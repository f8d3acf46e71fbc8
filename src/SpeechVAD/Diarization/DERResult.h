// DERResult.h - the diarization error rate of a hypothesis against a reference, in seconds per kind.
#pragma once

namespace SpeechVAD {

struct DERResult {
    // Reference speech time scored (speaker-weighted: two overlapping speakers count twice).
    float totalSpeech = 0;
    float falseAlarm = 0;
    float missedSpeech = 0;
    float confusion = 0;

    float der() const { return totalSpeech > 0 ? (falseAlarm + missedSpeech + confusion) / totalSpeech : 0.0f; }
    float derPercent() const
    {
        return totalSpeech > 0 ? (falseAlarm + missedSpeech + confusion) / totalSpeech * 100.0f : 0.0f;
    }
};

} // namespace SpeechVAD
