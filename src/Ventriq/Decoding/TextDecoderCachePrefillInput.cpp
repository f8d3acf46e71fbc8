// TextDecoderCachePrefillInput.cpp - the field names of the cache-prefill model's inputs.
#include "Ventriq/Decoding/TextDecoderCachePrefillInput.h"

namespace Ventriq {

TextDecoderCachePrefillInput::TextDecoderCachePrefillInput(SharedArray task, SharedArray language)
    : InputFeatureProvider({ "task", "language" }, { std::move(task), std::move(language) })
{
}

} // namespace Ventriq
