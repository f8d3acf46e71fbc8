// AudioEncoderInput.cpp - the field names of the audio encoder's input.
#include "Ventriq/Stages/AudioEncoderInput.h"

namespace Ventriq {

AudioEncoderInput::AudioEncoderInput(SharedArray melspectrogramFeatures)
    : InputFeatureProvider({ "melspectrogram_features" }, { std::move(melspectrogramFeatures) })
{
}

} // namespace Ventriq
