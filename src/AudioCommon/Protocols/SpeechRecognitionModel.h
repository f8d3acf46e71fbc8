// SpeechRecognitionModel.h - a model that turns speech into text.
//
// Calls through this interface never fail: an adopter turns its own failures into a neutral result
// (empty text). The two operations forward to the adopter's never-failing hooks, so an adopter may keep
// a throwing operation of the same name for its direct callers (the Parakeet recogniser does).
#pragma once

#include "AudioCommon/Protocols/TranscriptionResult.h"

#include <span>
#include <string>

namespace AudioCommon {

class SpeechRecognitionModel {
public:
    virtual ~SpeechRecognitionModel() = default;

    virtual int inputSampleRate() const = 0;
    // Mono samples at `sampleRate` Hz in, recognised text out; empty after a failure.
    std::string transcribe(std::span<const float> audio, int sampleRate) { return recognisedText(audio, sampleRate); }
    // The same with the text's language and confidence.
    TranscriptionResult transcribeDetailed(std::span<const float> audio, int sampleRate)
    {
        return recognisedResult(audio, sampleRate);
    }

protected:
    // What transcribe() and transcribeDetailed() answer; they must not throw.
    virtual std::string recognisedText(std::span<const float> audio, int sampleRate) = 0;
    virtual TranscriptionResult recognisedResult(std::span<const float> audio, int sampleRate) = 0;
};

} // namespace AudioCommon
