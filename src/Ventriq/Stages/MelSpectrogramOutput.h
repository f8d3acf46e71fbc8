// MelSpectrogramOutput.h - the mel-spectrogram model's output: the window's mel spectrogram.
//
// Features: "melspectrogram_features". Built from a prediction's provider, or from the arrays themselves (a
// dictionary provider).
#pragma once

#include "Ventriq/Stages/OutputFeatureProvider.h"

namespace Ventriq {

class MelSpectrogramOutput final : public OutputFeatureProvider {
public:
    explicit MelSpectrogramOutput(std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> features)
        : OutputFeatureProvider(std::move(features))
    {
    }
    explicit MelSpectrogramOutput(Platform::ModelRuntime::MLMultiArray melspectrogramFeatures);

    const Platform::ModelRuntime::MLMultiArray& melspectrogramFeatures() const
    {
        return requiredArray("melspectrogram_features");
    }
    Platform::ModelRuntime::MLMultiArray melspectrogramFeaturesShapedArray() const
    {
        return requiredShapedArray("melspectrogram_features");
    }
};

} // namespace Ventriq
