// MLMultiArray.h - a row-major, n-dimensional array of F16, F32 or I32 elements, dense or with padded strides.
//
// A plain value: copies are deep (and keep the strides). Float16 elements are stored as halves (Foundation/Half.h), so
// every value written into such an array is rounded to half precision exactly as the model runtime's contract demands.
// Not synchronised: share a const array between threads, or give each thread its own copy.
#pragma once

#include "Platform/Foundation/Half.h"
#include "Platform/ModelRuntime/MLMultiArrayDataType.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace Platform::ModelRuntime {

class MLMultiArray {
public:
    // Largest element count an array may hold (8 GiB of F32): bigger requests are refused.
    static constexpr std::int64_t maxElementCount = std::int64_t(1) << 31;

    // A zero-filled array. Throws MLModelError (Generic) when the shape has no dimension, a dimension
    // below 1, or more than maxElementCount elements in total.
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType);
    // A zero-filled array whose rows are padded, as runtimes hand back arrays with aligned rows: element
    // [i0, i1, ...] sits at Σ ik × strides[k] in the storage. Each stride must hold the dimensions inside
    // it (strides[k-1] ≥ strides[k] × shape[k], the last ≥ 1); the storage holds shape[0] × strides[0]
    // elements. Throws MLModelError (Generic) for a bad shape, strides of another rank or that overlap,
    // or a storage above maxElementCount.
    MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType, std::vector<std::int64_t> strides);

    const std::vector<std::int64_t>& shape() const { return m_shape; }
    // Row-major strides counted in elements; the last one is 1 unless the array was made padded.
    const std::vector<std::int64_t>& strides() const { return m_strides; }
    MLMultiArrayDataType dataType() const { return m_dataType; }
    // Number of elements (the product of the shape).
    std::size_t count() const { return m_count; }
    // Elements the storage holds, padding included; count() for a contiguous array.
    std::size_t storageCount() const { return m_storageCount; }
    // Whether the strides are the dense row-major ones (no padding between elements).
    bool isContiguous() const { return m_storageCount == m_count; }

    // Linear index (storage offset) of one element; the indices must be in range (a broken invariant
    // otherwise).
    std::size_t linearIndex(std::span<const std::int64_t> indices) const;

    // Element at a linear index (a storage offset, as linearIndex gives; the row-major position for a
    // contiguous array) widened to float (I32 converted). Index outside the storage stops the program.
    float floatValue(std::size_t index) const;
    // Stores a float: rounded through a half for F16; for I32 truncated toward zero, clamped to the
    // 32-bit range, NaN stored as 0.
    void setFloatValue(std::size_t index, float value);
    // Writes values.size() == count() elements in row-major order, converted as setFloatValue does;
    // padding is left alone.
    void setFloatValues(std::span<const float> values);
    // Every element widened to float, in row-major order (padding skipped).
    std::vector<float> floatValues() const;
    // Sets every element (and any padding) to one value, converted as setFloatValue does.
    void fill(float value);

    // Direct access to the storage, storageCount() elements, padding included; the element type must
    // match (a broken invariant otherwise).
    std::span<Foundation::Half> float16Values();
    std::span<const Foundation::Half> float16Values() const;
    std::span<float> float32Values();
    std::span<const float> float32Values() const;
    std::span<std::int32_t> int32Values();
    std::span<const std::int32_t> int32Values() const;

    // The raw bytes of the storage: storageCount() × elementSize(dataType()).
    const void* dataPointer() const;
    void* mutableDataPointer();

    // "[1, 1, 576]": a shape as error messages show it.
    static std::string describeShape(std::span<const std::int64_t> shape);

    // A copy with another element type (values converted as setFloatValue does; I32 to I32 is exact).
    // Contiguous unless the type is the same, which gives an identical copy.
    MLMultiArray converted(MLMultiArrayDataType dataType) const;
    // A contiguous copy with the same element type and values.
    MLMultiArray contiguous() const;

private:
    void allocate();
    // Calls visit(rowMajorPosition, storageOffset) for every element, in row-major order.
    template <class Visit> void forEachElement(Visit visit) const;

    std::vector<std::int64_t> m_shape;
    std::vector<std::int64_t> m_strides;
    MLMultiArrayDataType m_dataType;
    std::size_t m_count = 0;
    std::size_t m_storageCount = 0;
    std::variant<std::vector<Foundation::Half>, std::vector<float>, std::vector<std::int32_t>> m_storage;
};

} // namespace Platform::ModelRuntime
