// SpeechGenerationModel.h - a model that speaks text, and the stream form of its generation.
#pragma once

#include "AudioCommon/Protocols/AudioChunkStream.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"

#include <memory>
#include <string>
#include <vector>

namespace AudioCommon {

class SpeechGenerationModel {
public:
    virtual ~SpeechGenerationModel() = default;

    // Rate of the generated samples.
    virtual int sampleRate() const = 0;
    // Generates mono samples for `text`; `language` selects the voice's language. Runs in the awaiting
    // task (offloading its work as it needs); throws on failure.
    virtual Platform::Async::Task<std::vector<float>> generate(std::string text, std::string language) = 0;
    // The languages generate() accepts.
    virtual std::vector<std::string> supportedLanguages() const = 0;
};

// Reads the model's sample rate, starts generation in a task of its own on `loop` and returns at once.
// The stream yields exactly one chunk (every sample, frame index 0, final, no elapsed time, no tokens) and
// ends, or ends with the generation's error without yielding. The task keeps the model alive until the
// generation has ended. Call on the loop's thread.
AudioChunkStream generateStream(std::shared_ptr<SpeechGenerationModel> model, Platform::Async::MainLoop& loop,
    std::string text, std::string language);

} // namespace AudioCommon
