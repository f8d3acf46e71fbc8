// Quantization.h - affine quantization of weight matrices, packed into 32-bit words.
//
// Layout: a row of `in` values is cut into groups of `groupSize`; each group has one scale and one
// bias, and a value is code * scale + bias with an unsigned code of `bits` bits. Each row's codes
// form one bit stream over its U32 words, the first code in the lowest bits; with widths that do
// not divide 32 (3, 5, 6, 7, ...) a code continues in the next word. So weight [out, in] becomes
// packed [out, in * bits / 32] (U32), scales and biases [out, in / groupSize].
// Supported: bits 1 to 32; `in` divisible by groupSize and in * bits by 32. Anything else stops the
// program.
#pragma once

#include "Platform/Tensor/Tensor.h"

namespace Platform::Tensor {

struct QuantizedWeights {
    Tensor weight; // U32 packed codes
    Tensor scales; // the input's floating type (F32 for integer input)
    Tensor biases;
};

// Quantizes the last axis of `weight` [..., in]: per group, bias = minimum and
// scale = (maximum - minimum) / (2^bits - 1), codes rounded to nearest.
QuantizedWeights quantize(const Tensor& weight, int groupSize = 64, int bits = 4);
// Expands packed codes [..., in * bits / 32] with scales and biases [..., in / groupSize] to F32 [..., in].
Tensor dequantize(const Tensor& packed, const Tensor& scales, const Tensor& biases, int groupSize = 64, int bits = 4);
// x [..., in] times the transpose of the dequantized weight [out, in] -> F32 [..., out]. Expands the
// weight a block of rows at a time, so memory grows with the block, not the matrix.
Tensor quantizedMatmul(const Tensor& x, const Tensor& packed, const Tensor& scales, const Tensor& biases,
    int groupSize = 64, int bits = 4);

} // namespace Platform::Tensor
