// SpeechEnhancementModel.h - a model that cleans speech (noise, reverberation).
#pragma once

#include <span>
#include <vector>

namespace AudioCommon {

class SpeechEnhancementModel {
public:
    virtual ~SpeechEnhancementModel() = default;

    // Rate of the samples enhance() takes and returns.
    virtual int sampleRate() const = 0;
    virtual std::vector<float> enhance(std::span<const float> audio, int sampleRate) = 0;
};

} // namespace AudioCommon
