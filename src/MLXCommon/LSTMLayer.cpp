// LSTMLayer.cpp - LSTM sequence pass: one input projection, then a vector-matrix product and the
// gate arithmetic per step, on raw buffers (a tensor per step would cost more than the arithmetic).
#include "MLXCommon/LSTMLayer.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/MatrixVector.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Random.h"
#include "Platform/Tensor/VectorMath.h"

#include <cmath>
#include <vector>

// Vector values stay inside this file's kernels; no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace MLXCommon {

using Platform::Tensor::Tensor;

namespace detail {

    using namespace Platform::Tensor::Detail;

    // 1 / (1 + e^-x); exp8 saturates, so large |x| gives 0 or 1 without overflow.
    __attribute__((always_inline)) inline Float8 sigmoid8(Float8 x) { return 1.0f / (1.0f + exp8(-x)); }
    // tanh(x) = 2 sigmoid(2x) - 1.
    __attribute__((always_inline)) inline Float8 tanh8(Float8 x) { return 2.0f / (1.0f + exp8(-2.0f * x)) - 1.0f; }

    // One cell update from the gate pre-activations [i | f | z | o] (H each). Without a previous cell
    // (the first step) the forget term is left out. `cell` may alias `previousCell`.
    __attribute__((always_inline)) inline void cellStep(
        const float* gates, const float* previousCell, int hidden, float* cell, float* h)
    {
        int j = 0;
        for (; j + float8Lanes <= hidden; j += float8Lanes) {
            const Float8 i = sigmoid8(loadFloat8(gates + j));
            const Float8 z = tanh8(loadFloat8(gates + 2 * hidden + j));
            const Float8 o = sigmoid8(loadFloat8(gates + 3 * hidden + j));
            Float8 c = i * z;
            if (previousCell)
                c += sigmoid8(loadFloat8(gates + hidden + j)) * loadFloat8(previousCell + j);
            storeFloat8(cell + j, c);
            storeFloat8(h + j, o * tanh8(c));
        }
        for (; j < hidden; ++j) {
            const float i = 1.0f / (1.0f + std::exp(-gates[j]));
            const float f = 1.0f / (1.0f + std::exp(-gates[hidden + j]));
            const float z = std::tanh(gates[2 * hidden + j]);
            const float o = 1.0f / (1.0f + std::exp(-gates[3 * hidden + j]));
            const float c = previousCell ? f * previousCell[j] + i * z : i * z;
            cell[j] = c;
            h[j] = o * std::tanh(c);
        }
    }

    // Runs `sequences` sequences of `steps` steps from zero state: inputGates [sequences, steps, 4H]
    // (input projections with bias), whColumns [H][4H], h [sequences, steps, H].
    TAVRIN_VECTOR_KERNEL void runSequences(const float* inputGates, const float* whColumns, int hidden,
        std::int64_t sequences, std::int64_t steps, float* h)
    {
        const int width = 4 * hidden;
        std::vector<float> gates(static_cast<std::size_t>(width));
        std::vector<float> cell(static_cast<std::size_t>(hidden));
        for (std::int64_t n = 0; n < sequences; ++n) {
            const float* previous = nullptr;
            for (std::int64_t t = 0; t < steps; ++t) {
                const float* g = inputGates + (n * steps + t) * width;
                if (previous) {
                    Platform::Tensor::vectorTimesMatrix(previous, hidden, whColumns, width, g, gates.data());
                    g = gates.data();
                }
                float* current = h + (n * steps + t) * hidden;
                cellStep(g, previous ? cell.data() : nullptr, hidden, cell.data(), current);
                previous = current;
            }
        }
    }

} // namespace detail

std::pair<Tensor, Tensor> lstmCellUpdate(const Tensor& gates, const std::optional<Tensor>& previousCell)
{
    const auto parts = Platform::Tensor::split(gates, 4, -1);
    const Tensor i = Platform::Tensor::sigmoid(parts[0]);
    const Tensor f = Platform::Tensor::sigmoid(parts[1]);
    const Tensor z = Platform::Tensor::tanh(parts[2]);
    const Tensor o = Platform::Tensor::sigmoid(parts[3]);
    const Tensor c = previousCell ? f * *previousCell + i * z : i * z;
    const Tensor h = o * Platform::Tensor::tanh(c);
    return { h, c };
}

LSTMLayer::LSTMLayer(int inputSize, int hiddenSize)
    : m_hiddenSize(hiddenSize)
{
    const float scale = 1.0f / std::sqrt(static_cast<float>(hiddenSize));
    registerParameter("Wx", Platform::Tensor::uniform({ 4 * hiddenSize, inputSize }, -scale, scale));
    registerParameter("Wh", Platform::Tensor::uniform({ 4 * hiddenSize, hiddenSize }, -scale, scale));
    registerParameter("bias", Platform::Tensor::uniform({ 4 * hiddenSize }, -scale, scale));
}

Tensor LSTMLayer::operator()(const Tensor& x) const
{
    TAVRIN_INVARIANT(x.ndim() >= 2, "LSTMLayer: input needs a time axis and a feature axis");
    const std::int64_t steps = x.dim(-2);
    TAVRIN_INVARIANT(steps >= 1, "LSTMLayer: empty sequence");
    const int hidden = m_hiddenSize;
    const int width = 4 * hidden;
    TAVRIN_INVARIANT(wh().shape() == (Platform::Tensor::Shape { width, hidden }), "LSTMLayer: Wh is not [4H, H]");
    // All input projections at once, bias folded into the product: [..., T, 4H].
    const Tensor projected = Platform::Tensor::linear(x, wx(), bias());
    const float* inputGates = projected.values<float>().data();

    // The recurrent weights as [H][4H], so each step is one vector-matrix product kept in registers.
    const Tensor recurrent = wh().astype(Platform::Tensor::DType::f32);
    const float* whRows = recurrent.values<float>().data();
    std::vector<float> whColumns(static_cast<std::size_t>(hidden) * width);
    for (int g = 0; g < width; ++g)
        for (int j = 0; j < hidden; ++j)
            whColumns[static_cast<std::size_t>(j) * width + g] = whRows[static_cast<std::size_t>(g) * hidden + j];

    Platform::Tensor::Shape shape = x.shape();
    shape.back() = hidden;
    Tensor out(shape, Platform::Tensor::DType::f32);
    detail::runSequences(
        inputGates, whColumns.data(), hidden, out.size() / (steps * hidden), steps, out.mutableValues<float>().data());
    return out;
}

} // namespace MLXCommon
