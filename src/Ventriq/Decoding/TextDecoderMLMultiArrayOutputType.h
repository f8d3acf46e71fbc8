// TextDecoderMLMultiArrayOutputType.h - what one decoder prediction hands back: the next position's
// logits and the step's cache columns (and alignment row, for models that give one). A value whose
// copies share the arrays.
#pragma once

#include "Ventriq/Decoding/DecodingCache.h"

#include <memory>
#include <optional>

namespace Ventriq {

struct TextDecoderMLMultiArrayOutputType {
    // [1, 1, V] of 16-bit floats; null when no model was loaded.
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> logits {};
    // keyCache / valueCache: the step's new columns [1, E, 1, L]; alignmentWeights: [1, T] or null.
    std::optional<DecodingCache> cache {};
};

} // namespace Ventriq
