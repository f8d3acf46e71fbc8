// HalfPrecision.cpp - F16C kernels with a portable fallback, chosen once at run time.
#include "Platform/Tensor/HalfPrecision.h"

#include "Platform/Foundation/Portability.h"

#if defined(__x86_64__)
#include <immintrin.h>
// The intrinsics, the target attribute and the CPU probe compile only for x86-64; on other
// platforms the two public functions go straight to the portable loops.
#define HALF_X86 1
#else
#define HALF_X86 0
#endif

namespace Platform::Tensor {
namespace {

    void halfToFloatPortable(const Foundation::Half* in, float* out, std::int64_t count)
    {
        for (std::int64_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }

    // Rows are packed back to back with no padding, so row r starts at r * columns. The sum starts
    // from the bias here, while the vector kernel adds it last, so the two paths may differ in the
    // final bits.
    void matrixVectorPortable(const Foundation::Half* matrix, std::int64_t rows, std::int64_t columns, const float* x,
        const float* bias, float* y, Accumulate accumulate)
    {
        for (std::int64_t r = 0; r < rows; ++r) {
            const Foundation::Half* row = matrix + r * columns;
            float sum = bias ? bias[r] : 0.0f;
            for (std::int64_t c = 0; c < columns; ++c)
                sum += static_cast<float>(row[c]) * x[c];
            // The old y[r] is read only when accumulating; otherwise y may hold anything on entry.
            y[r] = accumulate == Accumulate::yes ? y[r] + sum : sum;
        }
    }

#if HALF_X86

// Enables these instruction sets per function, whatever the flags for the rest of the file. A
// function marked with it may run only after hasF16C() has returned true.
#define HALF_TARGET __attribute__((target("avx2,fma,f16c")))

    // Reads 16 bytes, eight packed halves, with no alignment requirement; the caller must have all
    // eight in range.
    HALF_TARGET inline __m256 loadHalf8(const Foundation::Half* values)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }

    // Folds the vector in halves: for lanes 1 to 8, low + high gives 6, 8, 10, 12, the next step
    // leaves 16 and 20 in the lowest two lanes, and the last adds them to 36.
    HALF_TARGET inline float horizontalSum(__m256 v)
    {
        const __m128 low = _mm256_castps256_ps128(v);
        const __m128 high = _mm256_extractf128_ps(v, 1);
        __m128 sum = _mm_add_ps(low, high);
        sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
        sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
        return _mm_cvtss_f32(sum);
    }

    HALF_TARGET void halfToFloatF16C(const Foundation::Half* in, float* out, std::int64_t count)
    {
        std::int64_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm256_storeu_ps(out + i, loadHalf8(in + i));
        // The last count % 8 values go one at a time, so nothing is read or written past either
        // array.
        for (; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }

    // Four rows at a time share each load of x; two accumulators per row hide the latency of the
    // multiply-adds. The product is bound by reading the weights, which this does once, in order.
    HALF_TARGET void matrixVectorF16C(const Foundation::Half* matrix, std::int64_t rows, std::int64_t columns,
        const float* x, const float* bias, float* y, Accumulate accumulate)
    {
        // For 29 columns wide is 16 and narrow is 24: one step of sixteen, one of eight, then five
        // scalar columns in finish.
        const std::int64_t wide = columns - columns % 16;
        const std::int64_t narrow = columns - columns % 8;
        // Completes a row from its vector sum: the columns from narrow on, then the bias, then the
        // store to y. Both row loops end here, so the handling of bias and accumulate stays the
        // same for them.
        auto finish = [&](std::int64_t r, float sum) {
            for (std::int64_t c = narrow; c < columns; ++c)
                sum += static_cast<float>(matrix[r * columns + c]) * x[c];
            if (bias)
                sum += bias[r];
            y[r] = accumulate == Accumulate::yes ? y[r] + sum : sum;
        };
        std::int64_t r = 0;
        for (; r + 4 <= rows; r += 4) {
            const Foundation::Half* w0 = matrix + r * columns;
            const Foundation::Half* w1 = w0 + columns;
            const Foundation::Half* w2 = w1 + columns;
            const Foundation::Half* w3 = w2 + columns;
            __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
            __m256 a1 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
            __m256 a2 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps();
            __m256 a3 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
            std::int64_t c = 0;
            for (; c < wide; c += 16) {
                const __m256 xl = _mm256_loadu_ps(x + c);
                const __m256 xh = _mm256_loadu_ps(x + c + 8);
                a0 = _mm256_fmadd_ps(loadHalf8(w0 + c), xl, a0);
                b0 = _mm256_fmadd_ps(loadHalf8(w0 + c + 8), xh, b0);
                a1 = _mm256_fmadd_ps(loadHalf8(w1 + c), xl, a1);
                b1 = _mm256_fmadd_ps(loadHalf8(w1 + c + 8), xh, b1);
                a2 = _mm256_fmadd_ps(loadHalf8(w2 + c), xl, a2);
                b2 = _mm256_fmadd_ps(loadHalf8(w2 + c + 8), xh, b2);
                a3 = _mm256_fmadd_ps(loadHalf8(w3 + c), xl, a3);
                b3 = _mm256_fmadd_ps(loadHalf8(w3 + c + 8), xh, b3);
            }
            // Runs at most once, since fewer than sixteen columns remain, and feeds only the a
            // accumulators.
            for (; c < narrow; c += 8) {
                const __m256 xl = _mm256_loadu_ps(x + c);
                a0 = _mm256_fmadd_ps(loadHalf8(w0 + c), xl, a0);
                a1 = _mm256_fmadd_ps(loadHalf8(w1 + c), xl, a1);
                a2 = _mm256_fmadd_ps(loadHalf8(w2 + c), xl, a2);
                a3 = _mm256_fmadd_ps(loadHalf8(w3 + c), xl, a3);
            }
            // The paired accumulators are joined only here, after the last vector column.
            finish(r, horizontalSum(_mm256_add_ps(a0, b0)));
            finish(r + 1, horizontalSum(_mm256_add_ps(a1, b1)));
            finish(r + 2, horizontalSum(_mm256_add_ps(a2, b2)));
            finish(r + 3, horizontalSum(_mm256_add_ps(a3, b3)));
        }
        // Takes the rows % 4 rows left over, with one accumulator each. Additions are grouped
        // differently than above, so equal rows may round differently depending on which loop they
        // fall in.
        for (; r < rows; ++r) {
            const Foundation::Half* w = matrix + r * columns;
            __m256 a = _mm256_setzero_ps();
            for (std::int64_t c = 0; c < narrow; c += 8)
                a = _mm256_fmadd_ps(loadHalf8(w + c), _mm256_loadu_ps(x + c), a);
            finish(r, horizontalSum(a));
        }
    }

    bool hasF16C()
    {
        // The function-local static is initialised once, even with concurrent first callers; later
        // calls just read the result.
        static const bool supported
            = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && Foundation::cpuSupportsF16C();
        return supported;
    }

#endif

} // namespace

void halfToFloat(const Foundation::Half* in, float* out, std::int64_t count)
{
#if HALF_X86
    if (hasF16C())
        return halfToFloatF16C(in, out, count);
#endif
    halfToFloatPortable(in, out, count);
}

// y must not overlap x or matrix, because results are stored while later rows still have to read
// both. With zero columns each row yields its bias, or 0 without one.
void halfMatrixVector(const Foundation::Half* matrix, std::int64_t rows, std::int64_t columns, const float* x,
    const float* bias, float* y, Accumulate accumulate)
{
#if HALF_X86
    if (hasF16C())
        return matrixVectorF16C(matrix, rows, columns, x, bias, y, accumulate);
#endif
    matrixVectorPortable(matrix, rows, columns, x, bias, y, accumulate);
}

} // namespace Platform::Tensor
