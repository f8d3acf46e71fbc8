// Matmul.cpp - matrix products through cblas_sgemm, or cblas_sgemv for a few rows.
#include "Platform/Tensor/Matmul.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"

#include <cblas.h>

#include <algorithm>
#include <climits>

namespace Platform::Tensor {

namespace Detail {
    namespace {
        // Up to this many rows of A, one matrix-vector product per row beats sgemm (measured on the
        // voice-activity shapes: 1-4 rows against 64-512 x 128-387 weights).
        constexpr std::int64_t matrixVectorRows = 4;
    } // namespace

    void gemm(std::int64_t m, std::int64_t n, std::int64_t k, float alpha, const float* a, std::int64_t lda,
        const float* b, std::int64_t ldb, TransposeB transposeB, float beta, float* c, std::int64_t ldc)
    {
        if (m == 0 || n == 0)
            return;
        TAVRIN_INVARIANT(
            m <= INT_MAX && n <= INT_MAX && k <= INT_MAX && lda <= INT_MAX && ldb <= INT_MAX && ldc <= INT_MAX,
            "gemm: matrix too large for BLAS");
        if (k == 0) {
            // BLAS leaves C untouched for k == 0 only when beta == 1; make the result defined.
            for (std::int64_t i = 0; i < m; ++i)
                for (std::int64_t j = 0; j < n; ++j)
                    c[i * ldc + j] = beta == 0.0f ? 0.0f : beta * c[i * ldc + j];
            return;
        }
        if (m <= matrixVectorRows) {
            // sgemm re-packs B on every call, which costs far more than the product itself for a few rows;
            // sgemv reads B in place.
            for (std::int64_t row = 0; row < m; ++row) {
                float* y = c + row * ldc;
                // With beta == 0 the old contents must not leak through (not even a NaN times zero).
                if (beta == 0.0f)
                    std::fill(y, y + n, 0.0f);
                if (transposeB == TransposeB::yes)
                    cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<int>(n), static_cast<int>(k), alpha, b,
                        static_cast<int>(ldb), a + row * lda, 1, beta, y, 1);
                else
                    cblas_sgemv(CblasRowMajor, CblasTrans, static_cast<int>(k), static_cast<int>(n), alpha, b,
                        static_cast<int>(ldb), a + row * lda, 1, beta, y, 1);
            }
            return;
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB == TransposeB::yes ? CblasTrans : CblasNoTrans,
            static_cast<int>(m), static_cast<int>(n), static_cast<int>(k), alpha, a, static_cast<int>(lda), b,
            static_cast<int>(ldb), beta, c, static_cast<int>(ldc));
    }
} // namespace Detail

Tensor matmul(const Tensor& a, const Tensor& b)
{
    TAVRIN_INVARIANT(a.ndim() >= 2 && b.ndim() >= 2, "matmul: operands need at least two axes");
    const std::int64_t m = a.dim(-2);
    const std::int64_t k = a.dim(-1);
    const std::int64_t n = b.dim(-1);
    TAVRIN_INVARIANT(b.dim(-2) == k, "matmul: inner extents differ");
    const Tensor fa = a.astype(DType::f32);
    const Tensor fb = b.astype(DType::f32);
    if (b.ndim() == 2) {
        // Batch axes of `a` fold into its rows: one gemm.
        Shape shape = a.shape();
        shape.back() = n;
        Tensor out(shape, DType::f32);
        const std::int64_t rows = elementCount(Shape(a.shape().begin(), a.shape().end() - 1));
        Detail::gemm(rows, n, k, 1.0f, fa.values<float>().data(), k, fb.values<float>().data(), n,
            Detail::TransposeB::no, 0.0f, out.mutableValues<float>().data(), n);
        return out;
    }
    const Shape batchA(a.shape().begin(), a.shape().end() - 2);
    const Shape batchB(b.shape().begin(), b.shape().end() - 2);
    Shape batch = broadcastShapes(batchA, batchB);
    Shape shapeA = batch;
    shapeA.insert(shapeA.end(), { m, k });
    Shape shapeB = batch;
    shapeB.insert(shapeB.end(), { k, n });
    const Tensor ea = fa.shape() == shapeA ? fa : broadcastTo(fa, shapeA);
    const Tensor eb = fb.shape() == shapeB ? fb : broadcastTo(fb, shapeB);
    Shape shape = batch;
    shape.insert(shape.end(), { m, n });
    Tensor out(shape, DType::f32);
    const std::int64_t count = elementCount(batch);
    const float* pa = ea.values<float>().data();
    const float* pb = eb.values<float>().data();
    float* po = out.mutableValues<float>().data();
    for (std::int64_t i = 0; i < count; ++i)
        Detail::gemm(
            m, n, k, 1.0f, pa + i * m * k, k, pb + i * k * n, n, Detail::TransposeB::no, 0.0f, po + i * m * n, n);
    return out;
}

Tensor addmm(const Tensor& c, const Tensor& a, const Tensor& b, float alpha, float beta)
{
    const Tensor product = matmul(a, b);
    return add(c.astype(DType::f32) * beta, product * alpha);
}

Tensor linear(const Tensor& x, const Tensor& weight, const std::optional<Tensor>& bias)
{
    TAVRIN_INVARIANT(x.ndim() >= 1 && weight.ndim() == 2, "linear: weight must be [out, in]");
    const std::int64_t k = x.dim(-1);
    const std::int64_t n = weight.dim(0);
    TAVRIN_INVARIANT(weight.dim(1) == k, "linear: input width differs from the weight");
    const std::int64_t m = k == 0 ? elementCount(Shape(x.shape().begin(), x.shape().end() - 1)) : x.size() / k;
    const Tensor fx = x.astype(DType::f32);
    const Tensor fw = weight.astype(DType::f32);
    Shape shape = x.shape();
    shape.back() = n;
    Tensor out(shape, DType::f32);
    float* po = out.mutableValues<float>().data();
    float beta = 0.0f;
    if (bias) {
        TAVRIN_INVARIANT(bias->size() == n, "linear: bias width differs from the weight");
        const Tensor fbias = bias->astype(DType::f32);
        const float* pb = fbias.values<float>().data();
        for (std::int64_t row = 0; row < m; ++row)
            for (std::int64_t j = 0; j < n; ++j)
                po[row * n + j] = pb[j];
        beta = 1.0f;
    }
    Detail::gemm(m, n, k, 1.0f, fx.values<float>().data(), k, fw.values<float>().data(), k, Detail::TransposeB::yes,
        beta, po, n);
    return out;
}

// OpenBLAS's own threads spin between calls, competing with the compute workers for the same processors.
void keepBlasOnCallingThread() { openblas_set_num_threads(1); }

} // namespace Platform::Tensor
