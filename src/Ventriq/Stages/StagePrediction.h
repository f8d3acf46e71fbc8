// StagePrediction.h - one prediction of the mel or encoder stage, marked by a signpost interval.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <memory>
#include <string_view>

namespace Platform::Foundation {
class Signposter;
}
namespace Platform::ModelRuntime {
class MLFeatureProvider;
class MLModel;
}

namespace Ventriq::detail {

// Runs `model` on `input` inside the interval `intervalName` (ended also when the prediction throws;
// its error passes unchanged) and answers the multi-array of the output `outputName`, or null when the
// output lacks it. Any thread.
std::shared_ptr<Platform::ModelRuntime::MLMultiArray> predictSingleOutput(Platform::ModelRuntime::MLModel& model,
    const Platform::ModelRuntime::MLFeatureProvider& input, std::string_view outputName, std::string_view intervalName,
    Platform::Foundation::Signposter* signposter);

} // namespace Ventriq::detail
