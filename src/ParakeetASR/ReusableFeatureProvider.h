// ReusableFeatureProvider.h - a network's inputs kept across the steps of a decoding loop.
//
// The arrays are held, not copied per prediction: a caller writes the next token or frame into them in
// place and swaps only the arrays a network hands back. One decoding call owns it; not shared.
#pragma once

#include "Platform/ModelRuntime/MLFeatureProvider.h"

#include <functional>
#include <map>
#include <string>

namespace ParakeetASR {

class ReusableFeatureProvider final : public Platform::ModelRuntime::MLFeatureProvider {
public:
    using Arrays = std::map<std::string, Platform::ModelRuntime::MLMultiArray, std::less<>>;

    // The names of `arrays` are the provider's features for good.
    explicit ReusableFeatureProvider(Arrays arrays);

    std::vector<std::string> featureNames() const override;
    const Platform::ModelRuntime::MLFeatureValue* featureValue(std::string_view name) const override;

    // Replaces the array of a name given at creation (a broken invariant for any other name).
    void setArray(Platform::ModelRuntime::MLMultiArray array, std::string_view name);
    // The array of a name given at creation, for writing in place.
    Platform::ModelRuntime::MLMultiArray& array(std::string_view name);

private:
    std::map<std::string, Platform::ModelRuntime::MLFeatureValue, std::less<>> m_values;
};

} // namespace ParakeetASR
