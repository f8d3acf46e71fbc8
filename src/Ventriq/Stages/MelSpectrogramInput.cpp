// MelSpectrogramInput.cpp - the field names of the mel-spectrogram model's input.
#include "Ventriq/Stages/MelSpectrogramInput.h"

namespace Ventriq {

MelSpectrogramInput::MelSpectrogramInput(SharedArray audio)
    : InputFeatureProvider({ "audio" }, { std::move(audio) })
{
}

} // namespace Ventriq
