// MLDictionaryFeatureProvider.cpp - checks and serves a dictionary of features.
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"

#include "Platform/ModelRuntime/MLModelError.h"

namespace Platform::ModelRuntime {

// Refuses an empty name or an invalid value during construction, so that the lookups below can
// serve names and pointers from the map without checking again.
MLDictionaryFeatureProvider::MLDictionaryFeatureProvider(Dictionary dictionary)
    : m_dictionary(std::move(dictionary))
{
    for (const auto& [name, value] : m_dictionary) {
        if (name.empty())
            throw MLModelError(MLModelError::Kind::featureType, "A feature name must not be empty");
        if (value.type() == MLFeatureType::invalid)
            throw MLModelError(MLModelError::Kind::featureType, "Feature '" + name + "' has no value");
    }
}

// Map order is key order, which gives the sorted list the interface promises.
std::vector<std::string> MLDictionaryFeatureProvider::featureNames() const
{
    std::vector<std::string> names;
    names.reserve(m_dictionary.size());
    for (const auto& entry : m_dictionary)
        names.push_back(entry.first);
    return names;
}

// The transparent comparator std::less<> lets find take the string_view without building a
// std::string. The pointer refers to the map's own entry, not a copy.
const MLFeatureValue* MLDictionaryFeatureProvider::featureValue(std::string_view name) const
{
    auto it = m_dictionary.find(name);
    return it == m_dictionary.end() ? nullptr : &it->second;
}

} // namespace Platform::ModelRuntime
