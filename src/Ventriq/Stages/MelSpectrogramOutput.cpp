// MelSpectrogramOutput.cpp - the mel-spectrogram model's output built from its arrays.
#include "Ventriq/Stages/MelSpectrogramOutput.h"

namespace Ventriq {

MelSpectrogramOutput::MelSpectrogramOutput(Platform::ModelRuntime::MLMultiArray melspectrogramFeatures)
    : OutputFeatureProvider(std::vector<std::pair<std::string, Platform::ModelRuntime::MLMultiArray>> {
        { "melspectrogram_features", std::move(melspectrogramFeatures) } })
{
}

} // namespace Ventriq
