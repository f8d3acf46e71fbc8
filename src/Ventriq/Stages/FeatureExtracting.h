// FeatureExtracting.h - the mel stage's interface: one window of 16 kHz samples to a log-mel spectrogram.
//
// The transcribe task and the language detection call it once per window, from the worker thread that
// runs them; a host may put its own stage in place of FeatureExtractor.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace Ventriq {

class FeatureExtracting {
public:
    virtual ~FeatureExtracting() = default;

    // Mel bands the model produces; nothing without a model.
    virtual std::optional<std::int64_t> melCount() const = 0;
    // Samples the model takes per window; nothing without a model.
    virtual std::optional<std::int64_t> windowSamples() const = 0;
    // The spectrogram of `audio`, or null when the model gave none. Throws WhisperError
    // (modelsUnavailable) without a model, Platform::Async::CancellationError when `cancellation` was
    // requested, and the model runtime's error when the prediction fails.
    virtual std::shared_ptr<Platform::ModelRuntime::MLMultiArray> logMelSpectrogram(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> audio, std::stop_token cancellation = {})
        = 0;
};

} // namespace Ventriq
