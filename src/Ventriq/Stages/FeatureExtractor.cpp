// FeatureExtractor.cpp - one mel-spectrogram prediction per window.
#include "Ventriq/Stages/FeatureExtractor.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Ventriq/Stages/MelSpectrogramInput.h"
#include "CorvaneCore/ModelUtilities.h"
#include "Ventriq/Stages/Signposts.h"
#include "Ventriq/Stages/StagePrediction.h"
#include "Ventriq/Results/WhisperError.h"

namespace Ventriq {

// Turns one window of samples into a log-mel spectrogram with a single model prediction. The band
// count is read from the model's output and the window length from its input, so callers can size
// their audio to the loaded model.
std::optional<std::int64_t> FeatureExtractor::melCount() const
{
    return CorvaneCore::ModelUtilities::outputDimension(model().get(), "melspectrogram_features", 1);
}

std::optional<std::int64_t> FeatureExtractor::windowSamples() const
{
    return CorvaneCore::ModelUtilities::inputDimension(model().get(), "audio", 0);
}

std::shared_ptr<Platform::ModelRuntime::MLMultiArray> FeatureExtractor::logMelSpectrogram(
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> audio, std::stop_token cancellation)
{
    // Held locally so that the model checked for null is the one that predicts.
    auto current = model();
    if (!current)
        throw WhisperError::modelsUnavailable("Models are unavailable");
    // Last look at the token: the prediction below does not receive it.
    Platform::Async::throwIfCancelled(cancellation);
    const MelSpectrogramInput input(std::move(audio));
    return detail::predictSingleOutput(
        *current, input, "melspectrogram_features", "ExtractAudioFeatures", &featureExtractionSignposter());
}

} // namespace Ventriq
