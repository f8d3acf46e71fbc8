// VoiceActivityDetectionModel.h - a model that finds the speech in a whole recording.
#pragma once

#include "AudioCommon/Protocols/SpeechSegment.h"

#include <span>
#include <vector>

namespace AudioCommon {

class VoiceActivityDetectionModel {
public:
    virtual ~VoiceActivityDetectionModel() = default;

    virtual int inputSampleRate() const = 0;
    // Mono samples at `sampleRate` Hz in; speech segments in time order out.
    virtual std::vector<SpeechSegment> detectSpeech(std::span<const float> audio, int sampleRate) = 0;
};

} // namespace AudioCommon
