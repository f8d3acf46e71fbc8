// Convolution.h - 1-D and 2-D convolutions in channels-last layout (im2col + sgemm).
//
// Layouts: conv1d input [N, L, Cin], weight [Cout, K, Cin / groups], output [N, Lout, Cout];
// conv2d input [N, H, W, Cin], weight [Cout, KH, KW, Cin / groups], output [N, Ho, Wo, Cout].
// Output length = (L + 2 * padding - dilation * (K - 1) - 1) / stride + 1; zero padding.
// Computes in F32 and returns F32. Shapes that do not fit stop the program.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <optional>
#include <utility>

namespace Platform::Tensor {

Tensor conv1d(
    const Tensor& input, const Tensor& weight, int stride = 1, int padding = 0, int dilation = 1, int groups = 1);

// Pairs are (height, width). A `bias` [Cout] is added to every output position inside the product
// (no second pass over the output).
using Pair = std::pair<int, int>;
Tensor conv2d(const Tensor& input, const Tensor& weight, Pair stride = { 1, 1 }, Pair padding = { 0, 0 },
    Pair dilation = { 1, 1 }, int groups = 1, const std::optional<Tensor>& bias = std::nullopt);

} // namespace Platform::Tensor
