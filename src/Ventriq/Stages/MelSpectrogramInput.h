// MelSpectrogramInput.h - the mel-spectrogram model's input: the audio window.
//
// Feature names, in field order: "audio". The arrays are shared with the caller, not copied (see
// InputFeatureProvider).
#pragma once

#include "Ventriq/Stages/InputFeatureProvider.h"

namespace Ventriq {

class MelSpectrogramInput final : public InputFeatureProvider {
public:
    explicit MelSpectrogramInput(SharedArray audio);

    const SharedArray& audio() const { return array(0); }
    void setAudio(SharedArray array) { setArray(0, std::move(array)); }
};

} // namespace Ventriq
