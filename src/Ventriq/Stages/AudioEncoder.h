// AudioEncoder.h - the encoder stage over the compiled model "AudioEncoder".
//
// Stateless apart from its model (WhisperMLModel): any thread, several transcriptions at once.
#pragma once

#include "Ventriq/Stages/AudioEncoding.h"
#include "Ventriq/Stages/WhisperMLModel.h"

namespace Ventriq {

class AudioEncoder : public AudioEncoding, public WhisperMLModel {
public:
    AudioEncoder() = default;

    // Dimension 1 of the output "encoder_output_embeds".
    std::optional<std::int64_t> embedSize() const override;
    // Dimension 3 of the output "encoder_output_embeds": embedding frames per window.
    virtual std::optional<std::int64_t> sequenceLength() const;
    // Forwards to encodeMultiArray().
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> encodeFeatures(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> features, std::stop_token cancellation = {}) override;
    // Runs the model on "melspectrogram_features" inside the "EncodeAudio" interval; the checks come
    // in this order: model ("Models are unavailable"), then cancellation.
    virtual std::shared_ptr<Platform::ModelRuntime::MLMultiArray> encodeMultiArray(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> features, std::stop_token cancellation = {});
};

} // namespace Ventriq
