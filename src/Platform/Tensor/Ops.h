// Ops.h - element-wise arithmetic with broadcasting, activations, reductions and joining.
//
// Binary operations broadcast as NumPy does (trailing axes aligned, extent 1 stretches). They
// compute in float: the result is F32 unless both operands share one floating type (then that
// type); two integer operands give I32 (exact up to 2^24). Unary operations keep a floating
// type and turn integers into F32. Incompatible shapes stop the program.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <vector>

namespace Platform::Tensor {

// The broadcast shape of two shapes; stops the program when they are incompatible.
Shape broadcastShapes(const Shape& a, const Shape& b);
// `a` repeated to `shape` (which `a` must broadcast to).
Tensor broadcastTo(const Tensor& a, const Shape& shape);

Tensor add(const Tensor& a, const Tensor& b);
Tensor subtract(const Tensor& a, const Tensor& b);
Tensor multiply(const Tensor& a, const Tensor& b);
Tensor divide(const Tensor& a, const Tensor& b);
Tensor maximum(const Tensor& a, const Tensor& b);
Tensor minimum(const Tensor& a, const Tensor& b);

Tensor operator+(const Tensor& a, const Tensor& b);
Tensor operator-(const Tensor& a, const Tensor& b);
Tensor operator*(const Tensor& a, const Tensor& b);
Tensor operator/(const Tensor& a, const Tensor& b);
// A float operand acts as an F32 scalar, but keeps the tensor's floating type.
Tensor operator+(const Tensor& a, float b);
Tensor operator-(const Tensor& a, float b);
Tensor operator*(const Tensor& a, float b);
Tensor operator/(const Tensor& a, float b);
Tensor operator+(float a, const Tensor& b);
Tensor operator-(float a, const Tensor& b);
Tensor operator*(float a, const Tensor& b);
Tensor operator-(const Tensor& a);

Tensor sigmoid(const Tensor& a);
Tensor tanh(const Tensor& a);
Tensor relu(const Tensor& a);
// x * sigmoid(x).
Tensor silu(const Tensor& a);
Tensor exp(const Tensor& a);
Tensor log(const Tensor& a);
Tensor sqrt(const Tensor& a);
Tensor abs(const Tensor& a);
Tensor square(const Tensor& a);
// 1 / √x.
Tensor rsqrt(const Tensor& a);
// maximum(x, slope · x): x itself for x ≥ 0, slope · x below (0 < slope < 1).
Tensor leakyRelu(const Tensor& a, float slope = 0.01f);

enum class KeepDims { no, yes };
// Reductions along one axis (negative counts from the end); the axis is removed unless kept.
// Results are floating (F32 for integer input); sums and means accumulate in double precision.
// max over an empty axis stops the program.
Tensor sum(const Tensor& a, int axis, KeepDims keep = KeepDims::no);
Tensor mean(const Tensor& a, int axis, KeepDims keep = KeepDims::no);
Tensor max(const Tensor& a, int axis, KeepDims keep = KeepDims::no);
// Population variance (divisor: the axis extent), accumulated in double precision from the mean of
// the same elements; NaN over an empty axis.
Tensor variance(const Tensor& a, int axis, KeepDims keep = KeepDims::no);
// Sum of every element, as a 0-dimensional tensor.
Tensor sum(const Tensor& a);

// Joins tensors of one type along an existing axis; all other extents must agree.
Tensor concatenate(const std::vector<Tensor>& parts, int axis);
// Joins equally shaped tensors along a new axis inserted at `axis`.
Tensor stack(const std::vector<Tensor>& parts, int axis);
// Cuts `a` into `count` equal parts along `axis` (the extent must divide evenly).
std::vector<Tensor> split(const Tensor& a, int count, int axis);

// Work is eager, so evaluation has nothing left to do; kept so callers read like the model code.
template <class... Tensors> void eval(const Tensors&...) { }
// Memory of a tensor returns to the system when its last copy goes; there is no cache to clear.
inline void clearCache() { }

} // namespace Platform::Tensor
