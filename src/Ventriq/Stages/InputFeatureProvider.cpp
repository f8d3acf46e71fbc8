// InputFeatureProvider.cpp - named multi-array fields looked up in field order.
#include "Ventriq/Stages/InputFeatureProvider.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace Ventriq {

using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;

// Keeps a model's inputs as a list of named fields, each holding the shared array and the feature
// value made from it. The constructor fixes the names and their order; setArray later swaps only a
// field's contents, and the model reads them by name through featureValue.
InputFeatureProvider::InputFeatureProvider(
    std::vector<std::string> names, std::vector<std::shared_ptr<MLMultiArray>> arrays)
{
    TAVRIN_INVARIANT(names.size() == arrays.size(), "InputFeatureProvider: one array per name");
    m_fields.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        m_fields.push_back(Field { std::move(names[i]), arrays[i], MLFeatureValue(arrays[i]) });
}

void InputFeatureProvider::setArray(std::size_t field, std::shared_ptr<MLMultiArray> array)
{
    TAVRIN_INVARIANT(field < m_fields.size(), "InputFeatureProvider::setArray: no such field");
    // Array and value must change together, and the value comes first because the next line moves
    // the array away.
    m_fields[field].value = MLFeatureValue(array);
    m_fields[field].array = std::move(array);
}

std::vector<std::string> InputFeatureProvider::featureNames() const
{
    std::vector<std::string> names;
    names.reserve(m_fields.size());
    for (const Field& field : m_fields)
        names.push_back(field.name);
    // Names are returned alphabetically, so their positions are not field indices for setArray.
    std::sort(names.begin(), names.end());
    return names;
}

const MLFeatureValue* InputFeatureProvider::featureValue(std::string_view name) const
{
    for (const Field& field : m_fields) {
        if (field.name == name)
            return &field.value;
    }
    return nullptr;
}

} // namespace Ventriq
