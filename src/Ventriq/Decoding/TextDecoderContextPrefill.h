// TextDecoderContextPrefill.h - the optional prefill model that computes the first cache columns of a
// prompt (task and language) in one prediction. Loaded and unloaded like every stage model.
#pragma once

#include "Ventriq/Stages/WhisperMLModel.h"

namespace Ventriq {

class TextDecoderContextPrefill : public WhisperMLModel {
public:
    TextDecoderContextPrefill() = default;
};

} // namespace Ventriq
