// TensorReading.h - reading a tensor's values back as plain lists or as a multi-array.
//
// Tensors are evaluated eagerly, so reading never waits for outstanding work: the "blocking" readers
// return at once and may be called on any thread that owns the tensor (not the main thread for large
// ones). Element order is the tensor's row-major order.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Platform/Tensor/Tensor.h"

#include <cstdint>
#include <vector>

namespace CorvaneCore {

// The values of a 32-bit integer tensor widened to 64 bits. Another type is a broken invariant.
std::vector<std::int64_t> toIntArray(const Platform::Tensor::Tensor& tensor);
// The values of a 32-bit float, 16-bit float or 32-bit integer tensor as floats; throws
// TensorConversionError for any other scalar type.
std::vector<float> toFloatArray(const Platform::Tensor::Tensor& tensor);
// A multi-array of the same shape and element type (32-bit float, 16-bit float or 32-bit integer);
// throws TensorConversionError for any other scalar type (and the runtime's MLModelError for a
// scalar tensor, which has no dimension).
Platform::ModelRuntime::MLMultiArray toMLMultiArray(const Platform::Tensor::Tensor& tensor);

// The sampler's synchronous reads: token ids and log-probabilities.
std::vector<std::int64_t> readTensorScalarsBlocking(const Platform::Tensor::Tensor& tensor);
std::vector<float> readTensorLogProbsBlocking(const Platform::Tensor::Tensor& tensor);
Platform::ModelRuntime::MLMultiArray readTensorMultiArrayBlocking(const Platform::Tensor::Tensor& tensor);

} // namespace CorvaneCore
