// WeightMatrix.h - a [rows, columns] weight matrix kept in its stored element type (float16 or float32) and
// used in float32 arithmetic, or quantized once at load to 8-bit codes per row and used in 8-bit integer
// arithmetic (Platform/Tensor/Int8Products) when the processor has the instructions for it.
//
// A plain value (copies share the storage). Reads only; any thread.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"
#include "Platform/Tensor/HalfPrecision.h"
#include "Platform/Tensor/Int8Products.h"
#include "Platform/Tensor/Tensor.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Platform::Async {
class ComputeLoop;
}

namespace Ventriq::Networks {

// The arithmetic of a network's products: exact float32, or 8-bit integers where the processor has them.
enum class WeightPrecision { float32, int8 };

// int8 for every compute-units setting but `cpuOnly` (the exact path the reference tests run), when the
// processor has 8-bit dot products; float32 otherwise.
WeightPrecision weightPrecisionFor(Platform::ModelRuntime::MLComputeUnits units);

// What multiplyRows() applies to each result after the bias: nothing, or GELU (Platform/Tensor/Gelu), done
// by the task that wrote the values while they are still in its cache.
enum class RowActivation { none, gelu };

// Scratch memory of multiplyRows(), kept by the caller between products.
struct ProductScratch {
    std::vector<float> matrix;
    Platform::Tensor::Int8Rows codes;
};

class WeightMatrix {
public:
    WeightMatrix() = default;
    // `tensor` is F16 or F32 with at least one axis; the first axis gives the rows, the rest the columns.
    // With int8 the tensor is quantized here and not kept.
    explicit WeightMatrix(Platform::Tensor::Tensor tensor, WeightPrecision precision = WeightPrecision::float32);

    std::int64_t rows() const { return m_rows; }
    std::int64_t columns() const { return m_columns; }
    bool isInt8() const { return m_codes != nullptr; }
    bool isHalf() const { return !isInt8() && m_tensor.dtype() == Platform::Tensor::DType::f16; }
    // The stored tensor; empty for int8 matrices.
    const Platform::Tensor::Tensor& tensor() const { return m_tensor; }
    // Row r as float32 values (columns() of them).
    void row(std::int64_t r, float* out) const;

    // y[t][r] (+)= bias[r] + row r · x[t] for t < count: x rows ldx apart, y rows ldy apart, `bias` may be
    // null. Split across the loop's threads (float32 through single-threaded sgemm on blocks of rows).
    // `activation` other than none requires Accumulate::no.
    void multiplyRows(const float* x, std::int64_t count, std::int64_t ldx, const float* bias, float* y,
        std::int64_t ldy, Platform::Tensor::Accumulate accumulate, const Platform::Async::ComputeLoop& loop,
        ProductScratch& scratch, RowActivation activation = RowActivation::none) const;

    // multiplyRows() on activations an earlier call quantized (8-bit matrices only): y[t][r] (+)= bias[r] +
    // row r · x[t] for every row t of `codes`, split across the loop's threads.
    void multiplyQuantized(const Platform::Tensor::Int8Rows& codes, const float* bias, float* y, std::int64_t ldy,
        Platform::Tensor::Accumulate accumulate, const Platform::Async::ComputeLoop& loop,
        RowActivation activation = RowActivation::none) const;

    // y[r] (+)= bias[r] + row r · x for every row; split across the loop's threads for float16 weights
    // (OpenBLAS threads the float32 case itself). `bias` may be null.
    void multiplyVector(const float* x, const float* bias, float* y, Platform::Tensor::Accumulate accumulate,
        const Platform::Async::ComputeLoop& loop) const;

    // The matrix as float32: its own storage when stored as float32, else widened into `scratch`.
    const float* floats(std::vector<float>& scratch, const Platform::Async::ComputeLoop& loop) const;
    // Writes the matrix as float32 to out[0, rows x columns).
    void widen(float* out, const Platform::Async::ComputeLoop& loop) const;

private:
    Platform::Tensor::Tensor m_tensor;
    std::shared_ptr<const Platform::Tensor::Int8Matrix> m_codes;
    std::int64_t m_rows = 0;
    std::int64_t m_columns = 0;
};

// multiplyVector over several matrices of equal width as if their rows were stacked: y holds the results
// one matrix after the other, and `bias` (may be null) covers all rows. One split across the loop.
void multiplyVectorStacked(std::span<const WeightMatrix* const> parts, const float* x, const float* bias, float* y,
    const Platform::Async::ComputeLoop& loop);

// A small parameter (bias, norm scale) as float32 values.
std::vector<float> floatValues(const Platform::Tensor::Tensor& tensor);

// Row-major y[rows][n] (+)= x[rows][k] · w[n][k]ᵀ + bias[n] through OpenBLAS sgemm (on the calling thread).
// `bias` may be null; with Accumulate::no y is overwritten.
void linearRows(const float* x, std::int64_t rows, std::int64_t k, const float* w, std::int64_t n, const float* bias,
    float* y, std::int64_t ldy, Platform::Tensor::Accumulate accumulate);

} // namespace Ventriq::Networks
