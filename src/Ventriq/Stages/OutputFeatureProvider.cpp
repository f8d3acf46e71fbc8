// OutputFeatureProvider.cpp - typed reads through a wrapped feature provider.
#include "Ventriq/Stages/OutputFeatureProvider.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"
#include "Platform/ModelRuntime/MLModelError.h"

namespace Ventriq {

using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    // Every read goes to one wrapped provider, either handed in by a subclass or built here as a
    // dictionary from named arrays, so the rest of the class need not know which it was. The typed
    // getters build on each other: requiredShapedArray calls requiredArray, which turns the null
    // of optionalArray into an error.
    std::shared_ptr<const MLFeatureProvider> outputDictionaryOf(
        std::vector<std::pair<std::string, MLMultiArray>> arrays)
    {
        MLDictionaryFeatureProvider::Dictionary dictionary;
        // Binding by non-const reference lets the name and the array be moved out of the vector,
        // which this function owns because it was passed by value.
        for (auto& [name, array] : arrays)
            dictionary.emplace(std::move(name), MLFeatureValue(std::move(array)));
        return std::make_shared<MLDictionaryFeatureProvider>(std::move(dictionary));
    }

} // namespace

OutputFeatureProvider::OutputFeatureProvider(std::shared_ptr<const MLFeatureProvider> features)
    : m_provider(std::move(features))
{
    // The member is tested, not the parameter, which the initializer has already moved from. The
    // other methods dereference m_provider without a check of their own.
    TAVRIN_INVARIANT(m_provider != nullptr, "OutputFeatureProvider: no provider to wrap");
}

OutputFeatureProvider::OutputFeatureProvider(std::vector<std::pair<std::string, MLMultiArray>> arrays)
    : OutputFeatureProvider(outputDictionaryOf(std::move(arrays)))
{
}

std::vector<std::string> OutputFeatureProvider::featureNames() const { return m_provider->featureNames(); }

const MLFeatureValue* OutputFeatureProvider::featureValue(std::string_view name) const
{
    return m_provider->featureValue(name);
}

const MLMultiArray* OutputFeatureProvider::optionalArray(std::string_view name) const
{
    const MLFeatureValue* value = m_provider->featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

const MLMultiArray& OutputFeatureProvider::requiredArray(std::string_view name) const
{
    // The reference points at what the provider handed out, not at a copy, so it must not outlive
    // that provider.
    if (const MLMultiArray* array = optionalArray(name))
        return *array;
    throw MLModelError(
        MLModelError::Kind::featureType, "Output '" + std::string(name) + "' is missing or not a multi-array");
}

MLMultiArray OutputFeatureProvider::requiredShapedArray(std::string_view name) const
{
    return requiredArray(name).converted(MLMultiArrayDataType::float16);
}

} // namespace Ventriq
