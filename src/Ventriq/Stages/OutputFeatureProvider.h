// OutputFeatureProvider.h - the common body of the engine's typed model outputs: a wrapped provider.
//
// Names and lookups are the wrapped provider's, unchanged (names this engine does not know included).
// A typed getter whose feature is missing or not a multi-array throws MLModelError (FeatureType)
// naming the feature. Shaped-array getters give the feature as a 16-bit float copy. Immutable after
// construction: any thread may read it.
#pragma once

#include "Platform/ModelRuntime/MLFeatureProvider.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ventriq {

class OutputFeatureProvider : public Platform::ModelRuntime::MLFeatureProvider {
public:
    // The wrapped provider (never null).
    const std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider>& provider() const { return m_provider; }

    std::vector<std::string> featureNames() const override;
    const Platform::ModelRuntime::MLFeatureValue* featureValue(std::string_view name) const override;

protected:
    // Keeps `features`; a null provider is a broken invariant.
    explicit OutputFeatureProvider(std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> features);
    // A dictionary provider over the named arrays.
    explicit OutputFeatureProvider(std::vector<std::pair<std::string, Platform::ModelRuntime::MLMultiArray>> arrays);

    const Platform::ModelRuntime::MLMultiArray& requiredArray(std::string_view name) const;
    // nullptr when the feature is missing or not a multi-array.
    const Platform::ModelRuntime::MLMultiArray* optionalArray(std::string_view name) const;
    Platform::ModelRuntime::MLMultiArray requiredShapedArray(std::string_view name) const;

private:
    std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> m_provider;
};

} // namespace Ventriq
