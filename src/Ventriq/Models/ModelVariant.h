// ModelVariant.h - the size class of a Whisper model, in declaration order.
#pragma once

#include <array>
#include <string_view>

namespace Ventriq {

enum class ModelVariant {
    tiny,
    tinyEn,
    base,
    baseEn,
    small,
    smallEn,
    medium,
    mediumEn,
    large,
    largev2,
    largev3,
};

// The eleven variants in declaration order.
const std::array<ModelVariant, 11>& allModelVariants();
// The variant's text form: "tiny", "tiny.en", ..., "large-v2", "large-v3".
std::string_view description(ModelVariant variant);
// False exactly for the four English-only variants.
bool isMultilingual(ModelVariant variant);

} // namespace Ventriq
