// WeightMatrix.h - a [rows, columns] weight matrix kept in its stored element type (float16 or float32),
// used in float32 arithmetic.
//
// A plain value (copies share the storage). Reads only; any thread.
#pragma once

#include "Platform/Tensor/HalfPrecision.h"
#include "Platform/Tensor/Tensor.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Ventriq::Networks {

class ComputePool;

class WeightMatrix {
public:
    WeightMatrix() = default;
    // `tensor` is F16 or F32 with at least one axis; the first axis gives the rows, the rest the columns.
    explicit WeightMatrix(Platform::Tensor::Tensor tensor);

    std::int64_t rows() const { return m_rows; }
    std::int64_t columns() const { return m_columns; }
    bool isHalf() const { return m_tensor.dtype() == Platform::Tensor::DType::f16; }
    const Platform::Tensor::Tensor& tensor() const { return m_tensor; }

    // y[r] (+)= bias[r] + row r · x for every row; split across the pool's threads for float16 weights
    // (OpenBLAS threads the float32 case itself). `bias` may be null.
    void multiplyVector(
        const float* x, const float* bias, float* y, Platform::Tensor::Accumulate accumulate, ComputePool& pool) const;

    // The matrix as float32: its own storage when stored as float32, else widened into `scratch`.
    const float* floats(std::vector<float>& scratch, ComputePool& pool) const;
    // Writes the matrix as float32 to out[0, rows x columns).
    void widen(float* out, ComputePool& pool) const;

private:
    Platform::Tensor::Tensor m_tensor;
    std::int64_t m_rows = 0;
    std::int64_t m_columns = 0;
};

// multiplyVector over several matrices of equal width as if their rows were stacked: y holds the results
// one matrix after the other, and `bias` (may be null) covers all rows. One split across the pool.
void multiplyVectorStacked(
    std::span<const WeightMatrix* const> parts, const float* x, const float* bias, float* y, ComputePool& pool);

// A small parameter (bias, norm scale) as float32 values.
std::vector<float> floatValues(const Platform::Tensor::Tensor& tensor);

// Row-major y[rows][n] (+)= x[rows][k] · w[n][k]ᵀ + bias[n] through OpenBLAS sgemm (its own threads).
// `bias` may be null; with Accumulate::no y is overwritten.
void linearRows(const float* x, std::int64_t rows, std::int64_t k, const float* w, std::int64_t n, const float* bias,
    float* y, std::int64_t ldy, Platform::Tensor::Accumulate accumulate);

} // namespace Ventriq::Networks
