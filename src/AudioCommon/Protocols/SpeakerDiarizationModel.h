// SpeakerDiarizationModel.h - a model that tells who speaks when.
#pragma once

#include "AudioCommon/Protocols/DiarizedSegment.h"

#include <span>
#include <vector>

namespace AudioCommon {

class SpeakerDiarizationModel {
public:
    virtual ~SpeakerDiarizationModel() = default;

    virtual int inputSampleRate() const = 0;
    virtual std::vector<DiarizedSegment> diarize(std::span<const float> audio, int sampleRate) = 0;
};

} // namespace AudioCommon
