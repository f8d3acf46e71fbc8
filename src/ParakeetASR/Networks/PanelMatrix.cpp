// PanelMatrix.cpp - panel layout and the blocked product: widen a depth block of one panel into a
// first-level-cache buffer, run the rows past it, next block.
#include "ParakeetASR/Networks/PanelMatrix.h"

#include "ParakeetASR/Networks/PanelKernels.h"
#include "ParakeetASR/Networks/RowKernels.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <memory>

namespace ParakeetASR::Networks {

using Platform::Async::ComputeLoop;

using detail::depthBlock;
using detail::panelWidth;

namespace {

    // Rows handled by one task: few enough to share work when there are few panels, enough to amortise
    // the widening of each block.
    constexpr int rowBlock = 96;
    // Outputs of one integer-product task: eight panels of the 8-bit layout.
    constexpr int integerOutputBlock = 8 * int(Platform::Tensor::Int8Matrix::panelOutputs);
    // Rows quantized by one task: the quantization is a pass over the activations that would otherwise
    // run on one thread while the others wait.
    constexpr int quantizeBlock = 8;

    void activate(Activation activation, float* y, std::ptrdiff_t ldy, int rows, int begin, int end)
    {
        if (activation == Activation::none || end <= begin)
            return;
        for (int r = 0; r < rows; ++r) {
            float* row = y + r * ldy + begin;
            if (activation == Activation::swish)
                detail::swishInPlace(row, static_cast<std::size_t>(end - begin));
            else
                detail::reluInPlace(row, static_cast<std::size_t>(end - begin));
        }
    }

    // Quantized activations of the products this thread starts.
    thread_local Platform::Tensor::Int8Rows t_codes;

    template <class T> std::vector<T> toPanels(std::span<const T> rowMajor, int outputs, int inputs, int panels)
    {
        std::vector<T> result(static_cast<std::size_t>(panels) * inputs * panelWidth, T {});
        for (int o = 0; o < outputs; ++o) {
            const int panel = o / panelWidth, column = o % panelWidth;
            T* base = result.data() + static_cast<std::size_t>(panel) * inputs * panelWidth + column;
            const T* row = rowMajor.data() + static_cast<std::size_t>(o) * inputs;
            for (int i = 0; i < inputs; ++i)
                base[static_cast<std::size_t>(i) * panelWidth] = row[i];
        }
        return result;
    }

} // namespace

PanelMatrix PanelMatrix::fromHalves(std::span<const _Float16> weights, int outputs, int inputs)
{
    TAVRIN_INVARIANT(outputs > 0 && inputs > 0 && weights.size() == static_cast<std::size_t>(outputs) * inputs,
        "PanelMatrix: weights do not match the shape");
    PanelMatrix matrix;
    matrix.m_outputs = outputs;
    matrix.m_inputs = inputs;
    matrix.m_panels = (outputs + panelWidth - 1) / panelWidth;
    matrix.m_halves = toPanels(weights, outputs, inputs, matrix.m_panels);
    return matrix;
}

PanelMatrix PanelMatrix::fromFloats(std::span<const float> weights, int outputs, int inputs)
{
    std::vector<_Float16> halves(weights.begin(), weights.end());
    return fromHalves(halves, outputs, inputs);
}

PanelMatrix PanelMatrix::fromSingles(std::span<const float> weights, int outputs, int inputs)
{
    TAVRIN_INVARIANT(outputs > 0 && inputs > 0 && weights.size() == static_cast<std::size_t>(outputs) * inputs,
        "PanelMatrix: weights do not match the shape");
    PanelMatrix matrix;
    matrix.m_outputs = outputs;
    matrix.m_inputs = inputs;
    matrix.m_panels = (outputs + panelWidth - 1) / panelWidth;
    matrix.m_singles = toPanels(weights, outputs, inputs, matrix.m_panels);
    return matrix;
}

PanelMatrix PanelMatrix::fromCodes(std::span<const std::uint8_t> codes, std::span<const float> scales,
    std::span<const float> offsets, int outputs, int inputs)
{
    TAVRIN_INVARIANT(outputs > 0 && inputs > 0 && codes.size() == static_cast<std::size_t>(outputs) * inputs
            && scales.size() == static_cast<std::size_t>(outputs) && offsets.size() == scales.size(),
        "PanelMatrix: codes do not match the shape");
    PanelMatrix matrix;
    matrix.m_outputs = outputs;
    matrix.m_inputs = inputs;
    matrix.m_panels = (outputs + panelWidth - 1) / panelWidth;
    matrix.m_codes = toPanels(codes, outputs, inputs, matrix.m_panels);
    matrix.m_scales.assign(static_cast<std::size_t>(matrix.m_panels) * panelWidth, 0.0f);
    matrix.m_offsets.assign(matrix.m_scales.size(), 0.0f);
    std::copy(scales.begin(), scales.end(), matrix.m_scales.begin());
    std::copy(offsets.begin(), offsets.end(), matrix.m_offsets.begin());
    return matrix;
}

std::size_t PanelMatrix::storageBytes() const
{
    return m_halves.size() * sizeof(_Float16) + m_singles.size() * sizeof(float) + m_codes.size()
        + (m_scales.size() + m_offsets.size()) * sizeof(float) + m_integer.storageBytes();
}

void PanelMatrix::useIntegerProducts()
{
    if (m_codes.empty() || Platform::Tensor::int8Instructions() == Platform::Tensor::Int8Instructions::none)
        return;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(m_outputs) * m_inputs);
    for (int o = 0; o < m_outputs; ++o) {
        const std::uint8_t* base
            = m_codes.data() + static_cast<std::size_t>(o / panelWidth) * m_inputs * panelWidth + o % panelWidth;
        for (int i = 0; i < m_inputs; ++i)
            rows[static_cast<std::size_t>(o) * m_inputs + i] = base[static_cast<std::size_t>(i) * panelWidth];
    }
    m_integer
        = Platform::Tensor::Int8Matrix::fromCodes(rows.data(), m_scales.data(), m_offsets.data(), m_outputs, m_inputs);
    m_codes = {};
    m_scales = {};
    m_offsets = {};
}

void PanelMatrix::multiplyPanelRows(int panel, const float* x, std::ptrdiff_t ldx, int rows, float* y,
    std::ptrdiff_t ldy, const float* bias, float* scratch) const
{
    const int n0 = panel * panelWidth;
    const int width = std::min(panelWidth, m_outputs - n0);
    const std::size_t panelOffset = static_cast<std::size_t>(panel) * m_inputs * panelWidth;
    if (!m_singles.empty()) {
        // Already float panels: no widening, only the blocking by depth.
        for (int k0 = 0; k0 < m_inputs; k0 += depthBlock) {
            const int depth = std::min(depthBlock, m_inputs - k0);
            detail::multiplyPanel(x + k0, ldx, rows, depth,
                m_singles.data() + panelOffset + static_cast<std::size_t>(k0) * panelWidth, y + n0, ldy, width,
                bias ? bias + n0 : nullptr, k0 > 0);
        }
        return;
    }
    if (rows == 1) {
        float initial[panelWidth] = {};
        if (bias)
            std::copy(bias + n0, bias + n0 + width, initial);
        float out[panelWidth];
        if (m_codes.empty()) {
            detail::dotHalfPanel(x, m_inputs, m_halves.data() + panelOffset, initial, out);
        } else {
            float sum = 0;
            for (int i = 0; i < m_inputs; ++i)
                sum += x[i];
            detail::dotCodePanel(x, m_inputs, m_codes.data() + panelOffset, m_scales.data() + n0, m_offsets.data() + n0,
                sum, initial, out);
        }
        std::copy(out, out + width, y + n0);
        return;
    }
    for (int k0 = 0; k0 < m_inputs; k0 += depthBlock) {
        const int depth = std::min(depthBlock, m_inputs - k0);
        const std::size_t blockOffset = panelOffset + static_cast<std::size_t>(k0) * panelWidth;
        if (m_codes.empty())
            detail::widenHalves(m_halves.data() + blockOffset, static_cast<std::size_t>(depth) * panelWidth, scratch);
        else
            detail::widenCodes(
                m_codes.data() + blockOffset, depth, m_scales.data() + n0, m_offsets.data() + n0, scratch);
        detail::multiplyPanel(
            x + k0, ldx, rows, depth, scratch, y + n0, ldy, width, bias ? bias + n0 : nullptr, k0 > 0);
    }
}

void PanelMatrix::multiply(const float* x, std::ptrdiff_t ldx, int rows, float* y, std::ptrdiff_t ldy,
    std::span<const float> bias, ComputeLoop* loop, Activation activation) const
{
    TAVRIN_INVARIANT(bias.empty() || bias.size() == static_cast<std::size_t>(m_outputs), "PanelMatrix: bias size");
    if (rows <= 0)
        return;
    const float* biasData = bias.empty() ? nullptr : bias.data();
    const int rowBlocks = (rows + rowBlock - 1) / rowBlock;
    if (!m_integer.empty() && rows == 1) {
        // One row is bound by reading the weights: its activations stay float, which also keeps the error of a
        // recurrent state from growing step by step.
        const int outputBlocks = (m_outputs + integerOutputBlock - 1) / integerOutputBlock;
        auto product = [&](int outputBlock, int) {
            const int begin = outputBlock * integerOutputBlock;
            const int end = std::min(m_outputs, (outputBlock + 1) * integerOutputBlock);
            m_integer.multiplyVector(x, begin, end, biasData, y, false);
            activate(activation, y, ldy, 1, begin, end);
        };
        if (loop)
            loop->run(outputBlocks, product);
        else
            for (int block = 0; block < outputBlocks; ++block)
                product(block, 0);
        return;
    }
    if (!m_integer.empty()) {
        Platform::Tensor::Int8Rows& codes = t_codes;
        codes.reshape(rows, m_inputs);
        const int quantizeBlocks = (rows + quantizeBlock - 1) / quantizeBlock;
        auto quantize = [&](int block, int) {
            codes.quantize(
                x, ldx, static_cast<std::int64_t>(block) * quantizeBlock, std::min(rows, (block + 1) * quantizeBlock));
        };
        const int outputBlocks = (m_outputs + integerOutputBlock - 1) / integerOutputBlock;
        // Output block first, so tasks taken one after another share weight panels.
        auto product = [&](int task, int) {
            const int outputBlock = task / rowBlocks, block = task % rowBlocks;
            const int r0 = block * rowBlock, r1 = std::min(rows, (block + 1) * rowBlock);
            const int begin = outputBlock * integerOutputBlock;
            const int end = std::min(m_outputs, (outputBlock + 1) * integerOutputBlock);
            m_integer.multiply(codes, r0, r1, begin, end, biasData, y, ldy, false);
            activate(activation, y + r0 * ldy, ldy, r1 - r0, begin, end);
        };
        if (loop) {
            loop->run(quantizeBlocks, quantize);
            loop->run(outputBlocks * rowBlocks, product);
        } else {
            for (int block = 0; block < quantizeBlocks; ++block)
                quantize(block, 0);
            for (int task = 0; task < outputBlocks * rowBlocks; ++task)
                product(task, 0);
        }
        return;
    }
    const int tasks = m_panels * rowBlocks;
    const int participants = loop ? loop->threads() : 1;
    std::unique_ptr<float[]> scratch(new float[scratchFloats() * static_cast<std::size_t>(participants)]);
    auto body = [&](int task, int participant) {
        const int panel = task % m_panels, block = task / m_panels;
        const int r0 = block * rowBlock;
        const int count = std::min(rowBlock, rows - r0);
        multiplyPanelRows(panel, x + r0 * ldx, ldx, count, y + r0 * ldy, ldy, biasData,
            scratch.get() + scratchFloats() * static_cast<std::size_t>(participant));
        activate(
            activation, y + r0 * ldy, ldy, count, panel * panelWidth, std::min(m_outputs, (panel + 1) * panelWidth));
    };
    if (loop && tasks > 1)
        loop->run(tasks, body);
    else
        for (int task = 0; task < tasks; ++task)
            body(task, 0);
}

} // namespace ParakeetASR::Networks
