// TensorReading.cpp - tensor values read back as lists and multi-arrays.
#include "CorvaneCore/TensorReading.h"

#include "Platform/Foundation/Invariant.h"
#include "CorvaneCore/TensorConversionError.h"

#include <algorithm>

namespace CorvaneCore {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::DType;
using Platform::Tensor::Tensor;

// Copies a tensor's elements into lists or multi-arrays, choosing the conversion by the tensor's
// scalar type. The integer reader treats a wrong type as a broken invariant, while the float and
// multi-array readers report it with TensorConversionError. The three "Blocking" functions forward
// to these converters, so they accept the same types and fail in the same way.
std::vector<std::int64_t> toIntArray(const Tensor& tensor)
{
    TAVRIN_INVARIANT(tensor.dtype() == DType::i32, "toIntArray: not a 32-bit integer tensor");
    std::span<const std::int32_t> values = tensor.values<std::int32_t>();
    return std::vector<std::int64_t>(values.begin(), values.end());
}

std::vector<float> toFloatArray(const Tensor& tensor)
{
    // Every case is named and there is no default, so a compiler that checks switches can point
    // out a newly added type. bf16 is refused here although it is a floating type.
    switch (tensor.dtype()) {
    case DType::f32:
    case DType::f16:
    case DType::i32:
        return tensor.toFloats();
    case DType::bf16:
    case DType::u32:
    case DType::u8:
    case DType::boolean:
        break;
    }
    throw TensorConversionError(Platform::Tensor::dtypeName(tensor.dtype()));
}

MLMultiArray toMLMultiArray(const Tensor& tensor)
{
    // A copy of the shape, because the case that runs moves it into the new array.
    std::vector<std::int64_t> shape(tensor.shape().begin(), tensor.shape().end());
    switch (tensor.dtype()) {
    case DType::f32: {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::float32);
        // std::ranges::copy does not check the room at the destination; the copy relies on the
        // array having been built with the tensor's own shape.
        std::ranges::copy(tensor.values<float>(), array.float32Values().begin());
        return array;
    }
    case DType::f16: {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::float16);
        // Half floats are copied as 16-bit values, not widened as in toFloatArray().
        std::ranges::copy(tensor.values<_Float16>(), array.float16Values().begin());
        return array;
    }
    case DType::i32: {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::int32);
        std::ranges::copy(tensor.values<std::int32_t>(), array.int32Values().begin());
        return array;
    }
    case DType::bf16:
    case DType::u32:
    case DType::u8:
    case DType::boolean:
        break;
    }
    throw TensorConversionError(Platform::Tensor::dtypeName(tensor.dtype()));
}

std::vector<std::int64_t> readTensorScalarsBlocking(const Tensor& tensor) { return toIntArray(tensor); }

std::vector<float> readTensorLogProbsBlocking(const Tensor& tensor) { return toFloatArray(tensor); }

MLMultiArray readTensorMultiArrayBlocking(const Tensor& tensor) { return toMLMultiArray(tensor); }

} // namespace CorvaneCore
