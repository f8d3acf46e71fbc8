// MLFeatureDescription.h - the declared name, shape and element type of one model input or output.
#pragma once

#include "Platform/ModelRuntime/MLMultiArrayDataType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::ModelRuntime {

struct MLFeatureDescription {
    std::string name;
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::Float32;
};

} // namespace Platform::ModelRuntime
