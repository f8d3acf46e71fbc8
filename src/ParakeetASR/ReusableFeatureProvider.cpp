// ReusableFeatureProvider.cpp - named arrays that stay in place between predictions.
#include "ParakeetASR/ReusableFeatureProvider.h"

#include "Platform/Foundation/Invariant.h"

namespace ParakeetASR {

using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;

ReusableFeatureProvider::ReusableFeatureProvider(Arrays arrays)
{
    for (auto& [name, array] : arrays)
        m_values.emplace(name, MLFeatureValue(std::move(array)));
}

std::vector<std::string> ReusableFeatureProvider::featureNames() const
{
    std::vector<std::string> names;
    names.reserve(m_values.size());
    for (const auto& entry : m_values)
        names.push_back(entry.first);
    return names;
}

const MLFeatureValue* ReusableFeatureProvider::featureValue(std::string_view name) const
{
    auto found = m_values.find(name);
    return found == m_values.end() ? nullptr : &found->second;
}

void ReusableFeatureProvider::setArray(MLMultiArray array, std::string_view name)
{
    auto found = m_values.find(name);
    TAVRIN_INVARIANT(found != m_values.end(), "ReusableFeatureProvider: only names given at creation are replaced");
    found->second = MLFeatureValue(std::move(array));
}

MLMultiArray& ReusableFeatureProvider::array(std::string_view name)
{
    auto found = m_values.find(name);
    TAVRIN_INVARIANT(found != m_values.end(), "ReusableFeatureProvider: no feature of that name");
    return *found->second.mutableMultiArrayValue();
}

} // namespace ParakeetASR
