// ParakeetASRModel.h - the Parakeet-TDT recogniser: fetched and loaded once, then recognises audio.
//
// Created by fromPretrained(), shared with std::shared_ptr. transcribe() is virtual so that hosts can
// be tested against a stand-in recogniser. One instance must not recognise two stretches at once:
// callers serialise their calls.
#pragma once

#include "Platform/Async/Task.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace ParakeetASR {

class ParakeetASRModel {
public:
    // A fraction from 0 to 1 and a status text; called on any thread.
    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    virtual ~ParakeetASRModel() = default;

    // Fetches the model files of the model-hub repository `modelId` into the speech-model cache when
    // they are missing, loads them and returns a ready recogniser. Downloading reports fractions below
    // 0.7, loading 0.7 up to 1.0 ("Model loaded"). Throws what failed. Started on the main thread.
    static Platform::Async::Task<std::shared_ptr<ParakeetASRModel>> fromPretrained(std::string modelId,
        ProgressHandler progressHandler);

    // Recognises one stretch of mono float samples (resampled when `sampleRate` differs from the
    // model's); the text may be empty. Throws when the audio is longer than the model's largest input
    // or inference fails. Blocking: call it off the main thread.
    virtual std::string transcribe(std::span<const float> audio, int sampleRate) = 0;

protected:
    ParakeetASRModel() = default;
};

} // namespace ParakeetASR
