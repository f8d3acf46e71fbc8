// AudioEncoding.h - the encoder stage's interface: a log-mel spectrogram to the embeddings the decoder
// attends to.
//
// Called once per window from the worker thread of a transcription; a host may replace AudioEncoder.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace Ventriq {

class AudioEncoding {
public:
    virtual ~AudioEncoding() = default;

    // Width of one embedding; nothing without a model.
    virtual std::optional<std::int64_t> embedSize() const = 0;
    // The embeddings of `features`, or null when the model gave none. Throws WhisperError
    // (modelsUnavailable) without a model, Platform::Async::CancellationError when `cancellation` was
    // requested, and the model runtime's error when the prediction fails.
    virtual std::shared_ptr<Platform::ModelRuntime::MLMultiArray> encodeFeatures(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> features, std::stop_token cancellation = {})
        = 0;
};

} // namespace Ventriq
