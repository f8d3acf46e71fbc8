// AudioEncoderInput.h - the audio encoder's input: the mel spectrogram of one window.
//
// Feature names, in field order: "melspectrogram_features". The arrays are shared with the caller, not copied
// (see InputFeatureProvider).
#pragma once

#include "Ventriq/Stages/InputFeatureProvider.h"

namespace Ventriq {

class AudioEncoderInput final : public InputFeatureProvider {
public:
    explicit AudioEncoderInput(SharedArray melspectrogramFeatures);

    const SharedArray& melspectrogramFeatures() const { return array(0); }
    void setMelspectrogramFeatures(SharedArray array) { setArray(0, std::move(array)); }
};

} // namespace Ventriq
