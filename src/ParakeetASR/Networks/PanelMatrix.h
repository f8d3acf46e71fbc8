// PanelMatrix.h - a weight matrix [outputs, inputs] kept in float16, float32 or as 8-bit codes with a scale
// and an offset per output, laid out in panels for the product kernels; the arithmetic is float32, or
// 8-bit integers for codes switched to integer products (Platform/Tensor/Int8Products).
//
// Immutable after construction: several threads may multiply with one matrix at once.
#pragma once

#include "ParakeetASR/Networks/PanelKernels.h"
#include "Platform/Tensor/Int8Products.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Platform::Async {
class ComputeLoop;
}

namespace ParakeetASR::Networks {

// What a product applies to its outputs once they are complete (in the same parallel task).
enum class Activation { none, swish, relu };

class PanelMatrix {
public:
    PanelMatrix() = default;

    // From row-major float16 weights [outputs, inputs].
    static PanelMatrix fromHalves(std::span<const _Float16> weights, int outputs, int inputs);
    // From row-major float weights, rounded to float16.
    static PanelMatrix fromFloats(std::span<const float> weights, int outputs, int inputs);
    // From row-major float weights kept in float32 (products exact to float32 arithmetic).
    static PanelMatrix fromSingles(std::span<const float> weights, int outputs, int inputs);
    // From row-major codes [outputs, inputs]: weight = code * scales[output] + offsets[output].
    static PanelMatrix fromCodes(std::span<const std::uint8_t> codes, std::span<const float> scales,
        std::span<const float> offsets, int outputs, int inputs);

    int outputs() const { return m_outputs; }
    int inputs() const { return m_inputs; }
    bool isQuantized() const { return !m_codes.empty() || !m_integer.empty(); }
    // Codes move to integer products when the processor has 8-bit dot products (the panel codes are
    // dropped); a no-op for float16 weights or without the instructions. Not while another thread multiplies.
    void useIntegerProducts();
    bool usesIntegerProducts() const { return !m_integer.empty(); }
    // Bytes of weight storage (what the matrix keeps resident).
    std::size_t storageBytes() const;

    // y[r][0, outputs) = x[r][0, inputs) · Wᵀ + bias for r < rows; x rows are ldx apart, y rows ldy apart.
    // bias may be empty. With a loop, panels (and blocks of rows) are spread over its participants.
    // `activation` then maps every output in place.
    void multiply(const float* x, std::ptrdiff_t ldx, int rows, float* y, std::ptrdiff_t ldy,
        std::span<const float> bias, Platform::Async::ComputeLoop* loop = nullptr,
        Activation activation = Activation::none) const;
    // Scratch floats one participant needs for multiply().
    static constexpr std::size_t scratchFloats()
    {
        return static_cast<std::size_t>(detail::depthBlock) * detail::panelWidth;
    }

private:
    void multiplyPanelRows(int panel, const float* x, std::ptrdiff_t ldx, int rows, float* y, std::ptrdiff_t ldy,
        const float* bias, float* scratch) const;

    int m_outputs = 0;
    int m_inputs = 0;
    int m_panels = 0;
    // [panel][input][32]; one of the three is used.
    std::vector<_Float16> m_halves;
    std::vector<float> m_singles;
    std::vector<std::uint8_t> m_codes;
    // Per padded output, for codes.
    std::vector<float> m_scales;
    std::vector<float> m_offsets;
    Platform::Tensor::Int8Matrix m_integer;
};

} // namespace ParakeetASR::Networks
