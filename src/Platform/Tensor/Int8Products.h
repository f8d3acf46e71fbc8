// Int8Products.h - matrix products in 8-bit integer arithmetic: weights quantized per output once (at load),
// activations per row just before the product, multiplied with the processor's 8-bit dot-product
// instructions (AVX-512 VNNI, or AVX-VNNI on processors without AVX-512), or with AVX2's 16-bit multiply-adds
// where it has neither, and scaled back to float32 (Platform/Tensor/KernelChoice picks the kernel).
//
// Weight w[j][k] is scale[j] * code[j][k] + offset[j] (offset 0 for weights quantized here); activation
// x[r][k] is rowScale[r] * code[r][k] + rowMinimum[r], an unsigned code over the row's own range. The integer sums are
// exact and the same on every kernel, so the only error is the rounding of the two quantizations. Callers check
// int8Instructions() first: without any kernel there is no product here and the float32 path runs instead.
// Matrices are immutable after construction (any thread); a products' call is single-threaded and callers split
// output or row ranges across their own threads.
#pragma once

#include "Platform/Tensor/KernelChoice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Tensor {

// Activation rows quantized to unsigned codes ((x - minimum) / rowScale), padded to a multiple of four inputs.
class Int8Rows {
public:
    // Room for `rows` rows of `inputs` values; keeps the memory when shrinking.
    void reshape(std::int64_t rows, std::int64_t inputs);
    // Quantizes rows [begin, end) of x (rows ldx apart) into the same rows here.
    void quantize(const float* x, std::int64_t ldx, std::int64_t begin, std::int64_t end);

    std::int64_t rows() const { return m_rows; }
    std::int64_t inputs() const { return m_inputs; }
    std::int64_t depth() const { return m_depth; }
    const std::uint8_t* codes(std::int64_t row) const { return m_codes.data() + row * m_depth; }
    float scale(std::int64_t row) const { return m_scales[std::size_t(row)]; }
    float minimum(std::int64_t row) const { return m_minimums[std::size_t(row)]; }
    float sum(std::int64_t row) const { return m_sums[std::size_t(row)]; }

private:
    std::int64_t m_rows = 0;
    std::int64_t m_inputs = 0;
    std::int64_t m_depth = 0;
    std::vector<std::uint8_t> m_codes;
    std::vector<float> m_scales;
    std::vector<float> m_minimums;
    std::vector<float> m_sums; // Σ x of the row, for weights with offsets
};

class Int8Matrix {
public:
    // Outputs per panel: a panel stores the codes of 16 outputs for each group of four inputs side by side.
    static constexpr std::int64_t panelOutputs = 16;

    Int8Matrix() = default;
    // Symmetric quantization of row-major weights [outputs][inputs]: scale = max |w| / 127 per output.
    static Int8Matrix quantize(const float* weights, std::int64_t outputs, std::int64_t inputs);
    static Int8Matrix quantizeHalves(const _Float16* weights, std::int64_t outputs, std::int64_t inputs);
    // Unsigned codes w = code * scale + offset per output, re-encoded exactly as signed codes.
    static Int8Matrix fromCodes(const std::uint8_t* codes, const float* scales, const float* offsets,
        std::int64_t outputs, std::int64_t inputs);

    bool empty() const { return m_outputs == 0; }
    std::int64_t outputs() const { return m_outputs; }
    std::int64_t inputs() const { return m_inputs; }
    std::int64_t panels() const { return (m_outputs + panelOutputs - 1) / panelOutputs; }
    std::size_t storageBytes() const;
    // Row `output` of the weights as float32 values (inputs of them).
    void row(std::int64_t output, float* out) const;

    // y[r][j] = (accumulate ? y[r][j] : 0) + bias[j] + x[r] · w[j] for rows r in [rowBegin, rowEnd) and outputs
    // j in [begin, end); begin is a multiple of panelOutputs. y rows are ldy apart, bias may be null. One thread.
    // Requires int8Instructions() != none and x.inputs() == inputs().
    void multiply(const Int8Rows& x, std::int64_t rowBegin, std::int64_t rowEnd, std::int64_t begin, std::int64_t end,
        const float* bias, float* y, std::int64_t ldy, bool accumulate) const;

    // One row of float activations, not quantized (a matrix-vector product is bound by reading the weights):
    // y[j] = (accumulate ? y[j] : 0) + bias[j] + x · w[j] for j in [begin, end), begin a multiple of
    // panelOutputs. One thread.
    void multiplyVector(
        const float* x, std::int64_t begin, std::int64_t end, const float* bias, float* y, bool accumulate) const;

private:
    static Int8Matrix build(std::int64_t outputs, std::int64_t inputs);
    void setRow(std::int64_t output, const float* values, float scale);

    std::int64_t m_outputs = 0;
    std::int64_t m_inputs = 0;
    std::int64_t m_depth = 0; // inputs rounded up to four
    std::vector<std::int8_t> m_codes; // [panel][depth / 4][16][4]
    std::vector<float> m_scales; // per padded output
    std::vector<float> m_offsets; // per padded output; empty when all are 0
    std::vector<std::int32_t> m_codeSums; // Σ code per padded output (meets the activations' minimum)
};

} // namespace Platform::Tensor
