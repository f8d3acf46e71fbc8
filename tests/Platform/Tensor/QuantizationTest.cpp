// QuantizationTest.cpp - packed affine quantization against references unpacked in the test.
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Quantization.h"
#include "Platform/Tensor/TensorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Platform::Tensor;
using Tavrin::Testing::expectClose;
using Tavrin::Testing::expectValues;
using Tavrin::Testing::randomTensor;

namespace {

// Unpacks codes the documented way (first code in the lowest bits) and applies scale and bias.
Tensor referenceDequantize(const Tensor& packed, const Tensor& scales, const Tensor& biases, int groupSize, int bits)
{
    // Reads the raw 32-bit words, so the packed tensor must have dtype u32.
    const auto words = packed.values<std::uint32_t>();
    const auto s = scales.toFloats();
    const auto b = biases.toFloats();
    const std::int64_t rows = packed.dim(0);
    // The column count is recovered from the packed width: 12 words of 3-bit codes give 12 * 32 /
    // 3 = 128 columns. Rows must fill whole words for this to be exact.
    const std::int64_t in = packed.dim(1) * 32 / bits;
    std::vector<float> out(static_cast<std::size_t>(rows * in));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < in; ++c) {
            // A code may run on into the next word of the row.
            const std::int64_t bit = c * bits;
            // Bit positions restart with each row, so every row begins on a word boundary.
            const std::int64_t at = r * packed.dim(1) + bit / 32;
            // Joins the word with its successor so that a straddling code can be cut out in one
            // shift. With 3 bits, code 10 starts at bit 30 and takes two bits from word 0 and one
            // from word 1. The last word of a row has no successor; the check stops it from
            // borrowing from the next row or reading past the end.
            const std::uint64_t pair
                = words[at] | (bit / 32 + 1 < packed.dim(1) ? std::uint64_t(words[at + 1]) << 32 : 0);
            const std::uint64_t code = (pair >> (bit % 32)) & ((1ull << bits) - 1);
            // Groups are numbered row by row. With 128 columns in groups of 32 there are 4 per
            // row, so row 2, column 70 uses group 2 * 4 + 2 = 10.
            const std::int64_t g = r * (in / groupSize) + c / groupSize;
            out[r * in + c] = static_cast<float>(code) * s[g] + b[g];
        }
    return Tensor::fromVector(out, { rows, in });
}

} // namespace

TEST(Quantization, dequantizeReadsCodesLowBitsFirst)
{
    // One row of 32 four-bit codes 0..15, 0..15 with scale 0.5 and bias -1.
    std::vector<std::uint32_t> words(4, 0);
    // Eight codes share a word: code 9 goes to word 1 and is shifted left by 4 bits.
    for (int c = 0; c < 32; ++c)
        words[c / 8] |= static_cast<std::uint32_t>(c % 16) << ((c % 8) * 4);
    const Tensor packed = Tensor::fromVector(words, { 1, 4 });
    const Tensor scales = Tensor::fromVector(std::vector<float> { 0.5f }, { 1, 1 });
    const Tensor biases = Tensor::fromVector(std::vector<float> { -1.0f }, { 1, 1 });
    std::vector<float> expected;
    for (int c = 0; c < 32; ++c)
        expected.push_back((c % 16) * 0.5f - 1.0f);
    expectValues(dequantize(packed, scales, biases, 32, 4), expected, 0.0f);
    // Eight-bit: bytes of 0x04030201 are codes 1, 2, 3, 4.
    const Tensor bytes = Tensor::fromVector(std::vector<std::uint32_t>(8, 0x04030201u), { 1, 8 });
    // Scale 1 and bias 0 leave the codes unchanged, so the output shows the byte order directly.
    const Tensor eight = dequantize(bytes, Tensor::ones({ 1, 1 }), Tensor::zeros({ 1, 1 }), 32, 8);
    expectValues(eight.slice(1, 0, 4), { 1, 2, 3, 4 }, 0.0f);
}

TEST(Quantization, roundTripAndProductsMatchTheUnpackedReference)
{
    // 3, 5, 6 and 7 bits pack codes across word boundaries.
    for (int bits : { 2, 3, 4, 5, 6, 7, 8 }) {
        for (int groupSize : { 32, 64 }) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " group " + std::to_string(groupSize));
            // The seed differs for each combination of bits and group size, so no two of them
            // share a weight matrix.
            const Tensor weight = randomTensor({ 24, 128 }, static_cast<std::uint64_t>(bits * 100 + groupSize));
            const QuantizedWeights q = quantize(weight, groupSize, bits);
            EXPECT_EQ(q.weight.dtype(), DType::u32);
            // The width is always a whole number of words: 128 * 3 / 32 = 12 for 3 bits and 128 *
            // 7 / 32 = 28 for 7.
            EXPECT_EQ(q.weight.shape(), (Shape { 24, 128 * bits / 32 }));
            EXPECT_EQ(q.scales.shape(), (Shape { 24, 128 / groupSize }));
            // Unpacked by the test itself from the same codes, scales and biases. Both dequantize
            // and quantizedMatmul are held against it, so an error common to those two would not
            // cancel out.
            const Tensor reference = referenceDequantize(q.weight, q.scales, q.biases, groupSize, bits);
            expectClose(dequantize(q.weight, q.scales, q.biases, groupSize, bits), reference, 1e-6f);
            // Every value lies within half a step of the original.
            const auto original = weight.toFloats();
            const auto restored = reference.toFloats();
            const auto steps = q.scales.toFloats();
            // The flat index divided by the group size finds the right scale because 128 is a
            // multiple of both sizes, so no group crosses a row. Rounding to the nearest code is
            // off by at most half a step. The bound also needs the scales to be non-negative.
            for (std::size_t i = 0; i < original.size(); ++i)
                ASSERT_LE(std::fabs(original[i] - restored[i]), steps[i / groupSize] * 0.5f + 1e-6f) << i;
            // More rows than one dequantization block, and a batch of inputs.
            const Tensor x = randomTensor({ 2, 3, 128 }, 9);
            // The batch axes 2 and 3 are flattened to six rows for the reference product, while
            // quantizedMatmul receives them as they are.
            expectClose(quantizedMatmul(x, q.weight, q.scales, q.biases, groupSize, bits),
                matmul(x.reshape({ 6, 128 }), reference.transpose()).reshape({ 2, 3, 24 }), 1e-4f);
        }
    }
}

TEST(Quantization, productSpansSeveralRowBlocksWithHalfPrecisionScales)
{
    const Tensor weight = randomTensor({ 600, 64 }, 77);
    QuantizedWeights q = quantize(weight, 64, 4);
    // Narrowing happens after quantization and changes the values slightly. The reference below is
    // built from the same narrowed tensors, so this rounding does not count as an error of the
    // product.
    q.scales = q.scales.astype(DType::bf16);
    q.biases = q.biases.astype(DType::bf16);
    const Tensor x = randomTensor({ 5, 64 }, 78);
    const Tensor reference = referenceDequantize(q.weight, q.scales, q.biases, 64, 4);
    expectClose(quantizedMatmul(x, q.weight, q.scales, q.biases, 64, 4), matmul(x, reference.transpose()), 1e-4f);
}
