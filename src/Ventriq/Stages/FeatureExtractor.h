// FeatureExtractor.h - the mel stage over the compiled model "MelSpectrogram".
//
// Stateless apart from its model (WhisperMLModel): any thread, several transcriptions at once.
#pragma once

#include "Ventriq/Stages/FeatureExtracting.h"
#include "Ventriq/Stages/WhisperMLModel.h"

namespace Ventriq {

class FeatureExtractor : public FeatureExtracting, public WhisperMLModel {
public:
    FeatureExtractor() = default;

    // Dimension 1 of the output "melspectrogram_features".
    std::optional<std::int64_t> melCount() const override;
    // Dimension 0 of the input "audio".
    std::optional<std::int64_t> windowSamples() const override;
    // Runs the model on "audio" inside the "ExtractAudioFeatures" interval; the checks come in this
    // order: model ("Models are unavailable"), then cancellation.
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> logMelSpectrogram(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> audio, std::stop_token cancellation = {}) override;
};

} // namespace Ventriq
