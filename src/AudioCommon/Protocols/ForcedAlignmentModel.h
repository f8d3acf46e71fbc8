// ForcedAlignmentModel.h - a model that places the words of a known text on the audio's timeline.
#pragma once

#include "AudioCommon/Protocols/AlignedWord.h"

#include <span>
#include <string>
#include <vector>

namespace AudioCommon {

class ForcedAlignmentModel {
public:
    virtual ~ForcedAlignmentModel() = default;

    virtual std::vector<AlignedWord> align(std::span<const float> audio, int sampleRate, const std::string& text) = 0;
};

} // namespace AudioCommon
