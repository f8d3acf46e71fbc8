// MLModelDescription.h - the inputs and outputs a compiled model declares, in declaration order.
#pragma once

#include "Platform/ModelRuntime/MLFeatureDescription.h"

#include <string_view>
#include <vector>

namespace Platform::ModelRuntime {

struct MLModelDescription {
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;

    // The declared input or output of that name, or nullptr.
    const MLFeatureDescription* input(std::string_view name) const { return find(inputs, name); }
    const MLFeatureDescription* output(std::string_view name) const { return find(outputs, name); }

private:
    static const MLFeatureDescription* find(const std::vector<MLFeatureDescription>& features, std::string_view name)
    {
        for (const auto& feature : features) {
            if (feature.name == name)
                return &feature;
        }
        return nullptr;
    }
};

} // namespace Platform::ModelRuntime
