// ModelSpec.h - one model for ModelLoader: its display name, relative cost, load group and loader.
#pragma once

#include "AudioCommon/Loading/AnyModel.h"
#include "Platform/Async/Task.h"

#include <functional>
#include <memory>
#include <string>

namespace AudioCommon {

struct ModelSpec {
    // Progress of one model: fraction from 0 to 1 and a status text. May be called from any thread.
    using Progress = std::function<void(double fraction, const std::string& message)>;
    // Loads the model in the awaiting task (offloading heavy work itself); throws on failure. Should end
    // early with an error when its task is cancelled.
    using Loader = std::function<Platform::Async::Task<AnyModel>(Progress progress)>;

    template <class Model>
    using TypedLoader = std::function<Platform::Async::Task<std::shared_ptr<Model>>(Progress progress)>;

    std::string name; // used in progress messages and log records
    double weight = 0; // share of the overall progress
    int group = 0; // 0: loads concurrently with the other group-0 models; else alone, afterwards
    Loader loader;

    // "VAD", weight 1, group 0.
    static ModelSpec vad(TypedLoader<StreamingVADProvider> loader);
    // "ASR", weight 15, group 0.
    static ModelSpec asr(TypedLoader<SpeechRecognitionModel> loader);
    // "TTS", weight 20, group 1.
    static ModelSpec tts(TypedLoader<SpeechGenerationModel> loader);
};

} // namespace AudioCommon
