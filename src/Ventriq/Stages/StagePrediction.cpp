// StagePrediction.cpp - the shared prediction step of the mel and encoder stages.
#include "Ventriq/Stages/StagePrediction.h"

#include "Platform/ModelRuntime/MLModel.h"
#include "Ventriq/Stages/Signposts.h"

#include <optional>

namespace Ventriq::detail {

// Brackets just the model's prediction with the interval and leaves the output lookup outside it,
// so a failed prediction is an exception while an absent output is a null result.
std::shared_ptr<Platform::ModelRuntime::MLMultiArray> predictSingleOutput(Platform::ModelRuntime::MLModel& model,
    const Platform::ModelRuntime::MLFeatureProvider& input, std::string_view outputName, std::string_view intervalName,
    Platform::Foundation::Signposter* signposter)
{
    using namespace Platform::ModelRuntime;
    auto interval = beginSignpostInterval(intervalName, signposter);
    // Declared outside the try block so the prediction outlives it; the optional stays empty until
    // the call succeeds.
    std::optional<MLDictionaryFeatureProvider> output;
    try {
        output.emplace(model.prediction(input));
    } catch (...) {
        endSignpostInterval(intervalName, interval, signposter);
        throw;
    }
    endSignpostInterval(intervalName, interval, signposter);

    const MLFeatureValue* value = output->featureValue(outputName);
    if (!value || !value->multiArrayValue())
        return nullptr;
    // The value belongs to the local output, which is destroyed on return, so the caller gets its
    // own array object.
    return std::make_shared<MLMultiArray>(*value->multiArrayValue());
}

} // namespace Ventriq::detail
