// TextDecoderCachePrefillInput.h - the cache-prefill model's inputs: the task and language tokens.
//
// Feature names, in field order: "task", "language". The arrays are shared with the caller, not copied (see
// InputFeatureProvider).
#pragma once

#include "Ventriq/Stages/InputFeatureProvider.h"

namespace Ventriq {

class TextDecoderCachePrefillInput final : public InputFeatureProvider {
public:
    TextDecoderCachePrefillInput(SharedArray task, SharedArray language);

    const SharedArray& task() const { return array(0); }
    void setTask(SharedArray array) { setArray(0, std::move(array)); }
    const SharedArray& language() const { return array(1); }
    void setLanguage(SharedArray array) { setArray(1, std::move(array)); }
};

} // namespace Ventriq
