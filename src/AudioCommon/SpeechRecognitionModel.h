// SpeechRecognitionModel.h - a model that turns speech into text.
//
// Adopters never fail: they turn their own failures into a neutral result (empty text).
#pragma once

#include "AudioCommon/TranscriptionResult.h"

#include <span>
#include <string>

namespace AudioCommon {

class SpeechRecognitionModel {
public:
    virtual ~SpeechRecognitionModel() = default;

    virtual int inputSampleRate() const = 0;
    // Mono samples at `sampleRate` Hz in, recognised text out.
    virtual std::string transcribe(std::span<const float> audio, int sampleRate) = 0;
    virtual TranscriptionResult transcribeDetailed(std::span<const float> audio, int sampleRate) = 0;
};

} // namespace AudioCommon
