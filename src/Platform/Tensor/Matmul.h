// Matmul.h - matrix products on OpenBLAS (sgemm; sgemv per row when there are only a few rows).
//
// Products compute in F32 (other types are converted first) and return F32. OpenBLAS runs its
// own threads; any thread may call these.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <optional>

namespace Platform::Tensor {

// a [..., M, K] x b [..., K, N] -> [..., M, N]; leading (batch) axes broadcast. Both operands need
// at least two axes.
Tensor matmul(const Tensor& a, const Tensor& b);
// c * beta + (a x b) * alpha, with c broadcast to the product's shape.
Tensor addmm(const Tensor& c, const Tensor& a, const Tensor& b, float alpha = 1.0f, float beta = 1.0f);
// x [..., K] times the transpose of weight [N, K], plus bias [N] when given -> [..., N]. One gemm
// with the bias folded in; the weight is never copied.
Tensor linear(const Tensor& x, const Tensor& weight, const std::optional<Tensor>& bias = std::nullopt);

// Keeps every OpenBLAS call of the process on its calling thread. For networks that split their products
// over Platform::Async's compute workers themselves.
void keepBlasOnCallingThread();

namespace Detail {
    // Row-major C[M, N] = alpha * A[M, K] x op(B) + beta * C, op(B) = B[K, N] or B[N, K] transposed.
    enum class TransposeB { no, yes };
    void gemm(std::int64_t m, std::int64_t n, std::int64_t k, float alpha, const float* a, std::int64_t lda,
        const float* b, std::int64_t ldb, TransposeB transposeB, float beta, float* c, std::int64_t ldc);
} // namespace Detail

} // namespace Platform::Tensor
