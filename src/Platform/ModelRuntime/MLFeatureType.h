// MLFeatureType.h - what kind of value a feature holds.
#pragma once

namespace Platform::ModelRuntime {

enum class MLFeatureType {
    // No value: a default-constructed feature value, refused by every provider.
    invalid,
    multiArray,
};

} // namespace Platform::ModelRuntime
