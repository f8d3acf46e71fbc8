// InputFeatureProvider.h - the common body of the engine's model inputs: named multi-arrays in a fixed order.
//
// Each field shares its array with the caller (no copy), so the decoder's caches reach the model as
// they are. Lookup compares the requested name with each field name in order, exactly and
// case-sensitively; any other name gives nullptr. Not synchronised: one prediction uses a provider at
// a time, and nobody changes its arrays meanwhile.
#pragma once

#include "Platform/ModelRuntime/MLFeatureProvider.h"

#include <memory>
#include <string>
#include <vector>

namespace Ventriq {

class InputFeatureProvider : public Platform::ModelRuntime::MLFeatureProvider {
public:
    using SharedArray = std::shared_ptr<Platform::ModelRuntime::MLMultiArray>;

    std::vector<std::string> featureNames() const override;
    const Platform::ModelRuntime::MLFeatureValue* featureValue(std::string_view name) const override;

protected:
    struct Field {
        std::string name;
        SharedArray array;
        Platform::ModelRuntime::MLFeatureValue value;
    };

    // `names` in field order; `arrays` alongside them.
    InputFeatureProvider(std::vector<std::string> names, std::vector<SharedArray> arrays);

    const SharedArray& array(std::size_t field) const { return m_fields[field].array; }
    void setArray(std::size_t field, SharedArray array);

private:
    std::vector<Field> m_fields;
};

} // namespace Ventriq
