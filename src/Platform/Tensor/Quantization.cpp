// Quantization.cpp - affine quantize, dequantize and the quantized product.
#include "Platform/Tensor/Quantization.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Platform::Tensor {
namespace {

    // Packs float weights into bit streams of unsigned codes with a scale and bias per group, and
    // turns them back into floats. quantize writes the streams; dequantize and quantizedMatmul
    // both validate their inputs with checkPacked and then expand rows through dequantizeRows, the
    // first in one go and the second block by block ahead of a float matrix product. Writer and
    // reader must agree on bit order and on the group index, row * groups + column / groupSize, so
    // a change to one side needs the same change on the other.
    void checkFormat(int groupSize, int bits)
    {
        TAVRIN_INVARIANT(bits >= 1 && bits <= 32, "quantization: bits must be 1 to 32");
        TAVRIN_INVARIANT(groupSize > 0, "quantization: group size must be positive");
    }

    // 32 bits is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    std::uint32_t codeMask(int bits) { return bits == 32 ? 0xffffffffu : (1u << bits) - 1u; }

    // The code of `column` in a row's bit stream: column * bits from the row's first bit, words read
    // lowest bit first, so a code may continue in the next word.
    std::uint32_t codeAt(const std::uint32_t* row, std::int64_t column, int bits, std::uint32_t mask)
    {
        // With 3-bit codes, column 10 starts at bit 30, so word 0 and offset 30: two bits come
        // from the top of word 0 and the third from the bottom of word 1, shifted up by 2.
        const std::int64_t bit = column * bits;
        const std::int64_t word = bit / 32;
        const int offset = static_cast<int>(bit % 32);
        std::uint64_t value = row[word] >> offset;
        // Reads the next word only when the code crosses into it. A row's codes end on a word
        // boundary, so its last code does not reach into the following row.
        if (offset + bits > 32)
            value |= static_cast<std::uint64_t>(row[word + 1]) << (32 - offset);
        return static_cast<std::uint32_t>(value) & mask;
    }

    // Expands `rowCount` packed rows starting at `firstRow` into `out` [rowCount, in].
    void dequantizeRows(const std::uint32_t* packed, const float* scales, const float* biases, std::int64_t firstRow,
        std::int64_t rowCount, std::int64_t in, int groupSize, int bits, float* out)
    {
        const std::int64_t words = in * bits / 32;
        const std::int64_t groups = in / groupSize;
        const std::uint32_t mask = codeMask(bits);
        for (std::int64_t r = 0; r < rowCount; ++r) {
            const std::int64_t row = firstRow + r;
            const std::uint32_t* w = packed + row * words;
            float* dst = out + r * in;
            // Here a code may straddle two words, so each one is located separately; the loop
            // further down can instead shift codes out of one word in turn.
            if (32 % bits != 0) {
                for (std::int64_t column = 0; column < in; ++column) {
                    const std::int64_t group = row * groups + column / groupSize;
                    dst[column] = static_cast<float>(codeAt(w, column, bits, mask)) * scales[group] + biases[group];
                }
                continue;
            }
            // Widths that divide 32 keep whole codes in each word.
            const int perWord = 32 / bits;
            // With 4 bits a word holds 8 codes, so word 2, j 3 is column 19, taken from the lowest
            // bits after three shifts.
            for (std::int64_t word = 0; word < words; ++word) {
                std::uint32_t value = w[word];
                for (int j = 0; j < perWord; ++j) {
                    const std::int64_t column = word * perWord + j;
                    const std::int64_t group = row * groups + column / groupSize;
                    const auto code = static_cast<float>(bits == 32 ? value : (value & mask));
                    dst[column] = code * scales[group] + biases[group];
                    // A shift by 32 would be undefined, and at that width the word holds just one
                    // code, so nothing is left to read.
                    value = bits == 32 ? 0 : value >> bits;
                }
            }
        }
    }

    struct CheckedFormat {
        std::int64_t in = 0;
        std::int64_t rows = 0;
    };

    // Derives the unpacked width from the packed one and checks that the three tensors fit
    // together before raw pointers are used. Packed width 8 at 4 bits means 64 values, which with
    // group size 64 requires scales and biases of width 1.
    CheckedFormat checkPacked(const Tensor& packed, const Tensor& scales, const Tensor& biases, int groupSize, int bits)
    {
        checkFormat(groupSize, bits);
        TAVRIN_INVARIANT(packed.dtype() == DType::u32, "quantization: packed weight must be U32");
        TAVRIN_INVARIANT(packed.ndim() >= 1 && scales.shape() == biases.shape() && scales.ndim() == packed.ndim(),
            "quantization: scales and biases do not match the packed weight");
        CheckedFormat f;
        TAVRIN_INVARIANT(packed.dim(-1) * 32 % bits == 0, "quantization: packed width holds no whole codes");
        f.in = packed.dim(-1) * 32 / bits;
        for (int i = 0; i + 1 < packed.ndim(); ++i)
            TAVRIN_INVARIANT(
                packed.shape()[i] == scales.shape()[i], "quantization: scales do not match the packed weight");
        TAVRIN_INVARIANT(
            scales.dim(-1) * groupSize == f.in, "quantization: group count does not match the packed width");
        // A zero width is caught here because packed.dim(-1) is then 0 and could not be a divisor.
        f.rows = f.in == 0 ? 0 : packed.size() / packed.dim(-1);
        return f;
    }

} // namespace

QuantizedWeights quantize(const Tensor& weight, int groupSize, int bits)
{
    checkFormat(groupSize, bits);
    TAVRIN_INVARIANT(weight.ndim() >= 1, "quantize: weight needs an axis");
    const std::int64_t in = weight.dim(-1);
    TAVRIN_INVARIANT(in % groupSize == 0, "quantize: width is not a multiple of the group size");
    const std::int64_t rows = in == 0 ? 0 : weight.size() / in;
    const std::int64_t groups = in / groupSize;
    // Keeps rows independent: each starts on a fresh word, so row r is found at r * words. At 4
    // bits the width must be a multiple of 8.
    TAVRIN_INVARIANT(in * bits % 32 == 0, "quantize: a row's codes do not fill whole words");
    const std::int64_t words = in * bits / 32;
    const std::uint32_t mask = codeMask(bits);
    // Held in double because 2^32 - 1 has no exact float representation, and the clamp below needs
    // the exact upper limit.
    const double levels = static_cast<double>(mask);

    const Tensor fw = weight.astype(DType::f32);
    const float* w = fw.values<float>().data();
    Shape packedShape = weight.shape();
    packedShape.back() = words;
    Shape groupShape = weight.shape();
    groupShape.back() = groups;
    Tensor packed(packedShape, DType::u32);
    Tensor scales(groupShape, DType::f32);
    Tensor biases(groupShape, DType::f32);
    std::uint32_t* p = packed.mutableValues<std::uint32_t>().data();
    float* s = scales.mutableValues<float>().data();
    float* b = biases.mutableValues<float>().data();
    for (std::int64_t g = 0; g < rows * groups; ++g) {
        const float* values = w + g * groupSize;
        const auto [lo, hi] = std::minmax_element(values, values + groupSize);
        // The floor prevents a division by zero in a group of equal values: their codes become 0
        // and decode to the bias, which is the value itself. A group from 0 to 3 at 4 bits gets
        // scale 3 / 15 = 0.2, so the value 1 has code 5.
        const float scale = std::max((*hi - *lo) / static_cast<float>(levels), 1e-7f);
        s[g] = scale;
        b[g] = *lo;
        for (int i = 0; i < groupSize; ++i) {
            // Rounding in the float division can push the quotient past the top level; clamping
            // keeps the code within its bits, so it does not spill into its neighbour.
            const double code = std::clamp(std::round(static_cast<double>((values[i] - *lo) / scale)), 0.0, levels);
            const std::int64_t row = g / groups;
            const std::int64_t bit = (g % groups * groupSize + i) * bits;
            const int offset = static_cast<int>(bit % 32);
            std::uint32_t* word = p + row * words + bit / 32;
            // Widened to 64 bits so that a code of up to 32 bits shifted by up to 31 keeps its
            // upper part for the next word.
            const auto value = static_cast<std::uint64_t>(code) << offset;
            // OR only sets bits, so codes sharing a word can be added one by one, provided the
            // word started at 0.
            word[0] |= static_cast<std::uint32_t>(value);
            if (offset + bits > 32)
                word[1] |= static_cast<std::uint32_t>(value >> 32);
        }
    }
    const DType type = isFloating(weight.dtype()) ? weight.dtype() : DType::f32;
    // The codes were computed from the F32 scale and bias; only the stored copies take the input's
    // floating type.
    return { packed, scales.astype(type), biases.astype(type) };
}

Tensor dequantize(const Tensor& packed, const Tensor& scales, const Tensor& biases, int groupSize, int bits)
{
    const CheckedFormat f = checkPacked(packed, scales, biases, groupSize, bits);
    Shape shape = packed.shape();
    shape.back() = f.in;
    Tensor out(shape, DType::f32);
    if (out.size() == 0)
        return out;
    const Tensor fs = scales.astype(DType::f32);
    const Tensor fb = biases.astype(DType::f32);
    dequantizeRows(packed.values<std::uint32_t>().data(), fs.values<float>().data(), fb.values<float>().data(), 0,
        f.rows, f.in, groupSize, bits, out.mutableValues<float>().data());
    return out;
}

Tensor quantizedMatmul(
    const Tensor& x, const Tensor& packed, const Tensor& scales, const Tensor& biases, int groupSize, int bits)
{
    const CheckedFormat f = checkPacked(packed, scales, biases, groupSize, bits);
    TAVRIN_INVARIANT(packed.ndim() == 2, "quantizedMatmul: weight must be [out, in]");
    TAVRIN_INVARIANT(x.ndim() >= 1 && x.dim(-1) == f.in, "quantizedMatmul: input width differs from the weight");
    const std::int64_t outWidth = packed.dim(0);
    // Leading axes of x are flattened into m rows, so one matrix product serves inputs of any
    // rank.
    const std::int64_t m = elementCount(Shape(x.shape().begin(), x.shape().end() - 1));
    Shape shape = x.shape();
    shape.back() = outWidth;
    Tensor out(shape, DType::f32);
    if (out.size() == 0)
        return out;
    const Tensor fx = x.astype(DType::f32);
    const Tensor fs = scales.astype(DType::f32);
    const Tensor fb = biases.astype(DType::f32);
    constexpr std::int64_t blockRows = 256;
    // Sized for the largest block and reused: a weight with 600 rows is expanded as 256, 256 and
    // 88 rows, and one with fewer than 256 rows allocates only what it has.
    std::vector<float> block(static_cast<std::size_t>(std::min(blockRows, outWidth) * f.in));
    float* o = out.mutableValues<float>().data();
    for (std::int64_t first = 0; first < outWidth; first += blockRows) {
        const std::int64_t count = std::min(blockRows, outWidth - first);
        dequantizeRows(packed.values<std::uint32_t>().data(), fs.values<float>().data(), fb.values<float>().data(),
            first, count, f.in, groupSize, bits, block.data());
        // The block holds weight rows, hence the transposed right operand. The product fills
        // columns first to first + count - 1 of the output, with outWidth as the distance between
        // output rows, so successive blocks write side by side.
        Detail::gemm(m, count, f.in, 1.0f, fx.values<float>().data(), f.in, block.data(), f.in, Detail::TransposeB::yes,
            0.0f, o + first, outWidth);
    }
    return out;
}

} // namespace Platform::Tensor
