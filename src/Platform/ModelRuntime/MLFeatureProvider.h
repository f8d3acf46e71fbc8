// MLFeatureProvider.h - a set of named feature values: a model's inputs or the result of a prediction.
#pragma once

#include "Platform/ModelRuntime/MLFeatureValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace Platform::ModelRuntime {

class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;

    // The names of every feature, sorted.
    virtual std::vector<std::string> featureNames() const = 0;
    // The value of one feature, or nullptr when the provider has no feature of that name. The pointer
    // stays valid as long as the provider lives.
    virtual const MLFeatureValue* featureValue(std::string_view name) const = 0;
};

} // namespace Platform::ModelRuntime
