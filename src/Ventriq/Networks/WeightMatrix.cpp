// WeightMatrix.cpp - products with stored-type weights.
#include "Ventriq/Networks/WeightMatrix.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Gelu.h"
#include "Platform/Async/ComputeLoop.h"

#include <cblas.h>

#include <algorithm>
#include <climits>

namespace Ventriq::Networks {

using Platform::Async::ComputeLoop;

using Platform::Tensor::Accumulate;
using Platform::Tensor::DType;

namespace {
    // Weights per thread below which splitting a float16 product costs more than it saves (waking a worker
    // costs about as much as reading this many weights, and far more when the machine is busy).
    constexpr std::int64_t weightGrain = 1 << 19;
    // Rows of one float32 sgemm block, and the blocks of an 8-bit product: rows by panels of outputs.
    constexpr std::int64_t sgemmRowGrain = 48;
    constexpr std::int64_t codeRowBlock = 96;
    constexpr std::int64_t codePanelBlock = 8;

    // Applies `activation` to y[t][r] for t in [rowBegin, rowEnd) and r in [begin, end).
    void activate(RowActivation activation, float* y, std::int64_t ldy, std::int64_t rowBegin, std::int64_t rowEnd,
        std::int64_t begin, std::int64_t end)
    {
        if (activation == RowActivation::gelu)
            for (std::int64_t t = rowBegin; t < rowEnd; ++t)
                Platform::Tensor::geluInPlace(y + t * ldy + begin, end - begin);
    }

} // namespace

WeightPrecision weightPrecisionFor(Platform::ModelRuntime::MLComputeUnits units)
{
    if (units == Platform::ModelRuntime::MLComputeUnits::cpuOnly
        || Platform::Tensor::int8Instructions() == Platform::Tensor::Int8Instructions::none)
        return WeightPrecision::float32;
    return WeightPrecision::int8;
}

WeightMatrix::WeightMatrix(Platform::Tensor::Tensor tensor, WeightPrecision precision)
    : m_tensor(std::move(tensor))
{
    TAVRIN_INVARIANT(m_tensor.ndim() >= 1, "WeightMatrix: a matrix needs an axis");
    TAVRIN_INVARIANT(m_tensor.dtype() == DType::f16 || m_tensor.dtype() == DType::f32,
        "WeightMatrix: weights are float16 or float32");
    m_rows = m_tensor.dim(0);
    m_columns = m_rows == 0 ? 0 : m_tensor.size() / m_rows;
    if (precision == WeightPrecision::int8
        && Platform::Tensor::int8Instructions() != Platform::Tensor::Int8Instructions::none) {
        const Platform::Tensor::Tensor& dense = m_tensor;
        m_codes = std::make_shared<const Platform::Tensor::Int8Matrix>(isHalf()
                ? Platform::Tensor::Int8Matrix::quantizeHalves(dense.values<_Float16>().data(), m_rows, m_columns)
                : Platform::Tensor::Int8Matrix::quantize(dense.values<float>().data(), m_rows, m_columns));
        m_tensor = Platform::Tensor::Tensor();
    }
}

void WeightMatrix::row(std::int64_t r, float* out) const
{
    if (m_codes)
        m_codes->row(r, out);
    else if (isHalf())
        Platform::Tensor::halfToFloat(m_tensor.values<_Float16>().data() + r * m_columns, out, m_columns);
    else
        std::copy_n(m_tensor.values<float>().data() + r * m_columns, m_columns, out);
}

void WeightMatrix::multiplyRows(const float* x, std::int64_t count, std::int64_t ldx, const float* bias, float* y,
    std::int64_t ldy, Accumulate accumulate, const ComputeLoop& loop, ProductScratch& scratch,
    RowActivation activation) const
{
    if (count <= 0)
        return;
    TAVRIN_INVARIANT(activation == RowActivation::none || accumulate == Accumulate::no,
        "WeightMatrix: an activation applies to fresh results only");
    if (!m_codes) {
        const float* w = floats(scratch.matrix, loop);
        loop.forEachRange(count, sgemmRowGrain, [&](std::int64_t begin, std::int64_t end) {
            TAVRIN_INVARIANT(ldx == m_columns, "WeightMatrix: float32 rows are packed");
            linearRows(x + begin * ldx, end - begin, m_columns, w, m_rows, bias, y + begin * ldy, ldy, accumulate);
            activate(activation, y, ldy, begin, end, 0, m_rows);
        });
        return;
    }
    Platform::Tensor::Int8Rows& codes = scratch.codes;
    codes.reshape(count, m_columns);
    loop.forEachRange(count, 16, [&](std::int64_t begin, std::int64_t end) { codes.quantize(x, ldx, begin, end); });
    multiplyQuantized(codes, bias, y, ldy, accumulate, loop, activation);
}

void WeightMatrix::multiplyQuantized(const Platform::Tensor::Int8Rows& codes, const float* bias, float* y,
    std::int64_t ldy, Accumulate accumulate, const ComputeLoop& loop, RowActivation activation) const
{
    TAVRIN_INVARIANT(m_codes != nullptr, "WeightMatrix: quantized activations need an 8-bit matrix");
    TAVRIN_INVARIANT(activation == RowActivation::none || accumulate == Accumulate::no,
        "WeightMatrix: an activation applies to fresh results only");
    const std::int64_t count = codes.rows();
    // Tasks ordered panel block first, so one thread's run of tasks reuses few weight panels.
    const std::int64_t rowBlocks = (count + codeRowBlock - 1) / codeRowBlock;
    const std::int64_t panelBlocks = (m_codes->panels() + codePanelBlock - 1) / codePanelBlock;
    const std::int64_t outputsPerBlock = codePanelBlock * Platform::Tensor::Int8Matrix::panelOutputs;
    loop.forEachRange(rowBlocks * panelBlocks, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t task = begin; task < end; ++task) {
            const std::int64_t panelBlock = task / rowBlocks, rowBlock = task % rowBlocks;
            const std::int64_t rowEnd = std::min(count, (rowBlock + 1) * codeRowBlock);
            const std::int64_t outputEnd = std::min(m_rows, (panelBlock + 1) * outputsPerBlock);
            m_codes->multiply(codes, rowBlock * codeRowBlock, rowEnd, panelBlock * outputsPerBlock, outputEnd, bias, y,
                ldy, accumulate == Accumulate::yes);
            activate(activation, y, ldy, rowBlock * codeRowBlock, rowEnd, panelBlock * outputsPerBlock, outputEnd);
        }
    });
}

void WeightMatrix::multiplyVector(
    const float* x, const float* bias, float* y, Accumulate accumulate, const ComputeLoop& loop) const
{
    if (m_codes) {
        const std::int64_t panelGrain = std::max<std::int64_t>(
            4, weightGrain / std::max<std::int64_t>(m_columns, 1) / Platform::Tensor::Int8Matrix::panelOutputs);
        loop.forEachRange(m_codes->panels(), panelGrain, [&](std::int64_t begin, std::int64_t end) {
            m_codes->multiplyVector(x, begin * Platform::Tensor::Int8Matrix::panelOutputs,
                std::min(m_rows, end * Platform::Tensor::Int8Matrix::panelOutputs), bias, y,
                accumulate == Accumulate::yes);
        });
        return;
    }
    if (isHalf()) {
        const _Float16* w = m_tensor.values<_Float16>().data();
        const std::int64_t rowGrain = std::max<std::int64_t>(16, weightGrain / std::max<std::int64_t>(m_columns, 1));
        loop.forEachRange(m_rows, rowGrain, [&](std::int64_t begin, std::int64_t end) {
            Platform::Tensor::halfMatrixVector(
                w + begin * m_columns, end - begin, m_columns, x, bias ? bias + begin : nullptr, y + begin, accumulate);
        });
        return;
    }
    TAVRIN_INVARIANT(m_rows <= INT_MAX && m_columns <= INT_MAX, "WeightMatrix: matrix too large for BLAS");
    if (accumulate == Accumulate::no) {
        for (std::int64_t r = 0; r < m_rows; ++r)
            y[r] = bias ? bias[r] : 0.0f;
    } else if (bias) {
        for (std::int64_t r = 0; r < m_rows; ++r)
            y[r] += bias[r];
    }
    cblas_sgemv(CblasRowMajor, CblasNoTrans, int(m_rows), int(m_columns), 1.0f, m_tensor.values<float>().data(),
        int(m_columns), x, 1, 1.0f, y, 1);
}

const float* WeightMatrix::floats(std::vector<float>& scratch, const ComputeLoop& loop) const
{
    if (m_codes) {
        if (std::int64_t(scratch.size()) < m_rows * m_columns)
            scratch.resize(std::size_t(m_rows * m_columns));
        widen(scratch.data(), loop);
        return scratch.data();
    }
    if (!isHalf())
        return m_tensor.values<float>().data();
    const std::int64_t count = m_tensor.size();
    if (std::int64_t(scratch.size()) < count)
        scratch.resize(std::size_t(count));
    const _Float16* w = m_tensor.values<_Float16>().data();
    float* out = scratch.data();
    loop.forEachRange(count, 1 << 16, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::halfToFloat(w + begin, out + begin, end - begin);
    });
    return scratch.data();
}

void WeightMatrix::widen(float* out, const ComputeLoop& loop) const
{
    if (m_codes) {
        loop.forEachRange(m_rows, 16, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t r = begin; r < end; ++r)
                m_codes->row(r, out + r * m_columns);
        });
        return;
    }
    const std::int64_t count = m_tensor.size();
    if (!isHalf()) {
        std::copy_n(m_tensor.values<float>().data(), count, out);
        return;
    }
    const _Float16* w = m_tensor.values<_Float16>().data();
    loop.forEachRange(count, 1 << 16, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::halfToFloat(w + begin, out + begin, end - begin);
    });
}

void multiplyVectorStacked(
    std::span<const WeightMatrix* const> parts, const float* x, const float* bias, float* y, const ComputeLoop& loop)
{
    bool allHalf = true;
    std::int64_t rows = 0;
    for (const WeightMatrix* part : parts) {
        allHalf = allHalf && part->isHalf();
        rows += part->rows();
    }
    if (!allHalf || parts.empty()) {
        std::int64_t first = 0;
        for (const WeightMatrix* part : parts) {
            part->multiplyVector(x, bias ? bias + first : nullptr, y + first, Accumulate::no, loop);
            first += part->rows();
        }
        return;
    }
    const std::int64_t columns = parts.front()->columns();
    const std::int64_t rowGrain = std::max<std::int64_t>(16, weightGrain / std::max<std::int64_t>(columns, 1));
    loop.forEachRange(rows, rowGrain, [&](std::int64_t begin, std::int64_t end) {
        std::int64_t first = 0;
        for (const WeightMatrix* part : parts) {
            const std::int64_t from = std::max(begin, first), to = std::min(end, first + part->rows());
            if (from < to)
                Platform::Tensor::halfMatrixVector(part->tensor().values<_Float16>().data() + (from - first) * columns,
                    to - from, columns, x, bias ? bias + from : nullptr, y + from, Accumulate::no);
            first += part->rows();
        }
    });
}

std::vector<float> floatValues(const Platform::Tensor::Tensor& tensor) { return tensor.toFloats(); }

void linearRows(const float* x, std::int64_t rows, std::int64_t k, const float* w, std::int64_t n, const float* bias,
    float* y, std::int64_t ldy, Accumulate accumulate)
{
    TAVRIN_INVARIANT(rows <= INT_MAX && k <= INT_MAX && n <= INT_MAX && ldy <= INT_MAX, "linearRows: too large");
    float beta = accumulate == Accumulate::yes ? 1.0f : 0.0f;
    if (bias) {
        for (std::int64_t r = 0; r < rows; ++r) {
            float* row = y + r * ldy;
            for (std::int64_t j = 0; j < n; ++j)
                row[j] = beta == 0.0f ? bias[j] : row[j] + bias[j];
        }
        beta = 1.0f;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rows), int(n), int(k), 1.0f, x, int(k), w, int(k), beta, y,
        int(ldy));
}

} // namespace Ventriq::Networks
