// AudioEncoder.cpp - one encoder prediction per window.
#include "Ventriq/Stages/AudioEncoder.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Ventriq/Stages/AudioEncoderInput.h"
#include "CorvaneCore/ModelUtilities.h"
#include "Ventriq/Stages/Signposts.h"
#include "Ventriq/Stages/StagePrediction.h"
#include "Ventriq/Results/WhisperError.h"

namespace Ventriq {

// Turns one window's mel features into embeddings with a single model prediction, and reads the
// embedding width and frame count from dimensions of that same model output. encodeFeatures passes
// straight on to the virtual encodeMultiArray, so overriding the latter changes both entry points.
std::optional<std::int64_t> AudioEncoder::embedSize() const
{
    return CorvaneCore::ModelUtilities::outputDimension(model().get(), "encoder_output_embeds", 1);
}

std::optional<std::int64_t> AudioEncoder::sequenceLength() const
{
    return CorvaneCore::ModelUtilities::outputDimension(model().get(), "encoder_output_embeds", 3);
}

std::shared_ptr<Platform::ModelRuntime::MLMultiArray> AudioEncoder::encodeFeatures(
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> features, std::stop_token cancellation)
{
    return encodeMultiArray(std::move(features), std::move(cancellation));
}

std::shared_ptr<Platform::ModelRuntime::MLMultiArray> AudioEncoder::encodeMultiArray(
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> features, std::stop_token cancellation)
{
    // One local handle serves the null check and the prediction, so both concern the same model.
    auto current = model();
    if (!current)
        throw WhisperError::modelsUnavailable("Models are unavailable");
    // The token is not passed on to the prediction, so a stop requested after this check goes
    // unnoticed here.
    Platform::Async::throwIfCancelled(cancellation);
    const AudioEncoderInput input(std::move(features));
    return detail::predictSingleOutput(*current, input, "encoder_output_embeds", "EncodeAudio", &encodingSignposter());
}

} // namespace Ventriq
