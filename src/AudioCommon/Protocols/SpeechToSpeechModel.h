// SpeechToSpeechModel.h - a model that answers speech with speech.
#pragma once

#include <span>
#include <vector>

namespace AudioCommon {

class SpeechToSpeechModel {
public:
    virtual ~SpeechToSpeechModel() = default;

    // Rate of the samples respond() returns.
    virtual int sampleRate() const = 0;
    virtual std::vector<float> respond(std::span<const float> audio, int sampleRate) = 0;
    // Forgets the conversation so far.
    virtual void resetConversation() = 0;
};

} // namespace AudioCommon
