// SpeakerExtractionCapable.h - a diarization model that can find the speech of one known speaker.
#pragma once

#include "AudioCommon/Protocols/SpeakerDiarizationModel.h"
#include "AudioCommon/Protocols/SpeechSegment.h"

namespace AudioCommon {

class SpeakerExtractionCapable : public SpeakerDiarizationModel {
public:
    // The segments of the speaker whose embedding is most similar to `targetEmbedding`.
    virtual std::vector<SpeechSegment> extractSpeaker(
        std::span<const float> audio, int sampleRate, std::span<const float> targetEmbedding)
        = 0;
};

} // namespace AudioCommon
