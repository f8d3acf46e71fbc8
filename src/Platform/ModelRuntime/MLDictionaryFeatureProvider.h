// MLDictionaryFeatureProvider.h - a feature provider over a map from names to feature values.
//
// A plain value; safe to read from several threads once built.
#pragma once

#include "Platform/ModelRuntime/MLFeatureProvider.h"

#include <functional>
#include <map>
#include <string>

namespace Platform::ModelRuntime {

class MLDictionaryFeatureProvider : public MLFeatureProvider {
public:
    using Dictionary = std::map<std::string, MLFeatureValue, std::less<>>;

    // Takes the features as given. Throws MLModelError (FeatureType) when a name is empty or a value is
    // of type Invalid; nothing is built then.
    explicit MLDictionaryFeatureProvider(Dictionary dictionary);

    std::vector<std::string> featureNames() const override;
    const MLFeatureValue* featureValue(std::string_view name) const override;

    const Dictionary& dictionary() const { return m_dictionary; }

private:
    Dictionary m_dictionary;
};

} // namespace Platform::ModelRuntime
