// PanelKernels.cpp - register-blocked product over one panel, widening and packing.
//
// One tile is up to eight rows of the left matrix against the 32 columns of a panel: sixteen
// accumulators of sixteen floats, each panel row loaded once per tile and each left value broadcast
// once. The same source compiles three times: for AVX-512 (one register per sixteen floats), for AVX2 and
// for the baseline (the compiler splits the vectors). The widest copy the CPU runs is picked by a CPU check;
// no ifunc resolvers, which sanitizer builds cannot run early enough.
#include "ParakeetASR/Networks/PanelKernels.h"

#include "Platform/Foundation/Portability.h"
#include "Platform/Tensor/KernelChoice.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#if !defined(__clang__)
// GCC 12's AVX-512 conversion intrinsics start from an undefined register, which it then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define PARAKEET_X86 1
#define PARAKEET_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,fma,f16c")))
#define PARAKEET_AVX2 __attribute__((target("avx2,fma,f16c")))
#else
#define PARAKEET_X86 0
#endif

namespace ParakeetASR::Networks::detail {

namespace {

    typedef float Lanes __attribute__((vector_size(64)));
    constexpr int laneCount = 16;
    constexpr int tileRows = 8;

    __attribute__((always_inline)) inline void load(Lanes& lanes, const float* values)
    {
        std::memcpy(&lanes, values, sizeof lanes);
    }
    __attribute__((always_inline)) inline void store(float* values, const Lanes& lanes)
    {
        std::memcpy(values, &lanes, sizeof lanes);
    }

    template <int Rows>
    __attribute__((always_inline)) inline void tile(const float* a, std::ptrdiff_t lda, int depth, const float* panel,
        float* c, std::ptrdiff_t ldc, int width, const float* initial, bool accumulate)
    {
        Lanes low[Rows], high[Rows];
        float edge[panelWidth];
        const bool full = width == panelWidth;
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) {
            const float* start = nullptr;
            if (accumulate) {
                start = c + r * ldc;
                if (!full) {
                    std::memset(edge, 0, sizeof edge);
                    std::memcpy(edge, start, sizeof(float) * static_cast<std::size_t>(width));
                    start = edge;
                }
            } else if (initial) {
                start = initial;
            }
            if (start) {
                load(low[r], start);
                load(high[r], start + laneCount);
            } else {
                low[r] = Lanes {};
                high[r] = Lanes {};
            }
        }
        for (int k = 0; k < depth; ++k) {
            Lanes b0, b1;
            load(b0, panel + k * panelWidth);
            load(b1, panel + k * panelWidth + laneCount);
#pragma GCC unroll 8
            for (int r = 0; r < Rows; ++r) {
                const Lanes value = Lanes {} + a[r * lda + k];
                low[r] += value * b0;
                high[r] += value * b1;
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) {
            if (full) {
                store(c + r * ldc, low[r]);
                store(c + r * ldc + laneCount, high[r]);
            } else {
                store(edge, low[r]);
                store(edge + laneCount, high[r]);
                std::memcpy(c + r * ldc, edge, sizeof(float) * static_cast<std::size_t>(width));
            }
        }
    }

    // Initial values must be readable for 32 columns; a short bias is widened into a copy first. TileRows
    // rows share each panel row: as many as keep the accumulators in the instruction set's registers.
    template <int TileRows>
    __attribute__((always_inline)) inline void multiplyPanelBody(const float* a, std::ptrdiff_t lda, int rows,
        int depth, const float* panel, float* c, std::ptrdiff_t ldc, int width, const float* initial, bool accumulate)
    {
        float paddedInitial[panelWidth];
        if (initial && !accumulate && width < panelWidth) {
            std::memset(paddedInitial, 0, sizeof paddedInitial);
            std::memcpy(paddedInitial, initial, sizeof(float) * static_cast<std::size_t>(width));
            initial = paddedInitial;
        }
        int r = 0;
        for (; r + TileRows <= rows; r += TileRows)
            tile<TileRows>(a + r * lda, lda, depth, panel, c + r * ldc, ldc, width, initial, accumulate);
        const float* ra = a + r * lda;
        float* rc = c + r * ldc;
        switch (rows - r) {
        case 7:
            tile<7>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        case 6:
            tile<6>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        case 5:
            tile<5>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        case 4:
            tile<4>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        case 3:
            tile<3>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        case 2:
            tile<2>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        case 1:
            tile<1>(ra, lda, depth, panel, rc, ldc, width, initial, accumulate);
            break;
        default:
            break;
        }
    }

    void multiplyPanelBaseline(const float* a, std::ptrdiff_t lda, int rows, int depth, const float* panel, float* c,
        std::ptrdiff_t ldc, int width, const float* initial, bool accumulate)
    {
        multiplyPanelBody<tileRows>(a, lda, rows, depth, panel, c, ldc, width, initial, accumulate);
    }

#if PARAKEET_X86
    // Sixteen registers of eight floats: three rows of 32 accumulators, the panel rows read from memory.
    PARAKEET_AVX2 void multiplyPanelAvx2(const float* a, std::ptrdiff_t lda, int rows, int depth, const float* panel,
        float* c, std::ptrdiff_t ldc, int width, const float* initial, bool accumulate)
    {
        multiplyPanelBody<3>(a, lda, rows, depth, panel, c, ldc, width, initial, accumulate);
    }

    PARAKEET_AVX2 void widenHalvesAvx2(const _Float16* source, std::size_t count, float* destination)
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm256_storeu_ps(
                destination + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i))));
        for (; i < count; ++i)
            destination[i] = static_cast<float>(source[i]);
    }

    PARAKEET_AVX2 void widenCodesAvx2(
        const std::uint8_t* codes, int depth, const float* scales, const float* offsets, float* destination)
    {
        for (int k = 0; k < depth; ++k)
            for (int q = 0; q < panelWidth; q += 8) {
                const __m256 value = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + k * panelWidth + q))));
                _mm256_storeu_ps(destination + k * panelWidth + q,
                    _mm256_fmadd_ps(value, _mm256_loadu_ps(scales + q), _mm256_loadu_ps(offsets + q)));
            }
    }

    PARAKEET_AVX2 void dotHalfPanelAvx2(const float* x, int depth, const _Float16* panel, float* out)
    {
        __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
        for (int k = 0; k < depth; ++k) {
            const __m256 value = _mm256_set1_ps(x[k]);
            const _Float16* row = panel + static_cast<std::ptrdiff_t>(k) * panelWidth;
            for (int q = 0; q < 4; ++q)
                acc[q] = _mm256_fmadd_ps(
                    value, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * q))), acc[q]);
        }
        for (int q = 0; q < 4; ++q)
            _mm256_storeu_ps(out + 8 * q, acc[q]);
    }

    PARAKEET_AVX2 void dotCodePanelAvx2(const float* x, int depth, const std::uint8_t* codes, float* out)
    {
        __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
        for (int k = 0; k < depth; ++k) {
            const __m256 value = _mm256_set1_ps(x[k]);
            const std::uint8_t* row = codes + static_cast<std::ptrdiff_t>(k) * panelWidth;
            for (int q = 0; q < 4; ++q)
                acc[q] = _mm256_fmadd_ps(value,
                    _mm256_cvtepi32_ps(
                        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8 * q)))),
                    acc[q]);
        }
        for (int q = 0; q < 4; ++q)
            _mm256_storeu_ps(out + 8 * q, acc[q]);
    }

    PARAKEET_AVX512 void multiplyPanelAvx512(const float* a, std::ptrdiff_t lda, int rows, int depth,
        const float* panel, float* c, std::ptrdiff_t ldc, int width, const float* initial, bool accumulate)
    {
        multiplyPanelBody<tileRows>(a, lda, rows, depth, panel, c, ldc, width, initial, accumulate);
    }

    PARAKEET_AVX512 void widenHalvesAvx512(const _Float16* source, std::size_t count, float* destination)
    {
        std::size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m256i halves = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
            _mm512_storeu_ps(destination + i, _mm512_cvtph_ps(halves));
        }
        for (; i < count; ++i)
            destination[i] = static_cast<float>(source[i]);
    }

    PARAKEET_AVX512 void widenCodesAvx512(
        const std::uint8_t* codes, int depth, const float* scales, const float* offsets, float* destination)
    {
        const __m512 scale0 = _mm512_loadu_ps(scales), scale1 = _mm512_loadu_ps(scales + 16);
        const __m512 offset0 = _mm512_loadu_ps(offsets), offset1 = _mm512_loadu_ps(offsets + 16);
        for (int k = 0; k < depth; ++k) {
            const std::uint8_t* row = codes + k * panelWidth;
            const __m512 low
                = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
            const __m512 high
                = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16))));
            _mm512_storeu_ps(destination + k * panelWidth, _mm512_fmadd_ps(low, scale0, offset0));
            _mm512_storeu_ps(destination + k * panelWidth + 16, _mm512_fmadd_ps(high, scale1, offset1));
        }
    }

    PARAKEET_AVX512 void dotHalfPanelAvx512(const float* x, int depth, const _Float16* panel, float* out)
    {
        __m512 low = _mm512_setzero_ps(), high = _mm512_setzero_ps();
        for (int k = 0; k < depth; ++k) {
            const __m512 value = _mm512_set1_ps(x[k]);
            const _Float16* row = panel + static_cast<std::ptrdiff_t>(k) * panelWidth;
            low = _mm512_fmadd_ps(
                value, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row))), low);
            high = _mm512_fmadd_ps(
                value, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16))), high);
        }
        _mm512_storeu_ps(out, low);
        _mm512_storeu_ps(out + 16, high);
    }

    PARAKEET_AVX512 void dotCodePanelAvx512(const float* x, int depth, const std::uint8_t* codes, float* out)
    {
        __m512 low = _mm512_setzero_ps(), high = _mm512_setzero_ps();
        for (int k = 0; k < depth; ++k) {
            const __m512 value = _mm512_set1_ps(x[k]);
            const std::uint8_t* row = codes + static_cast<std::ptrdiff_t>(k) * panelWidth;
            low = _mm512_fmadd_ps(value,
                _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)))), low);
            high = _mm512_fmadd_ps(value,
                _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16)))),
                high);
        }
        _mm512_storeu_ps(out, low);
        _mm512_storeu_ps(out + 16, high);
    }

    bool hasAvx512()
    {
        static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma")
            && Platform::Foundation::cpuSupportsF16C();
        // A lower kernel family forced (Platform/Tensor/KernelChoice) runs these as a desktop without AVX-512.
        return supported && Platform::Tensor::avx512KernelsAllowed();
    }

    bool hasAvx2()
    {
        static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
            && Platform::Foundation::cpuSupportsF16C();
        return supported;
    }
#endif

} // namespace

void multiplyPanel(const float* a, std::ptrdiff_t lda, int rows, int depth, const float* panel, float* c,
    std::ptrdiff_t ldc, int width, const float* initial, bool accumulate)
{
#if PARAKEET_X86
    if (hasAvx512())
        return multiplyPanelAvx512(a, lda, rows, depth, panel, c, ldc, width, initial, accumulate);
    if (hasAvx2())
        return multiplyPanelAvx2(a, lda, rows, depth, panel, c, ldc, width, initial, accumulate);
#endif
    multiplyPanelBaseline(a, lda, rows, depth, panel, c, ldc, width, initial, accumulate);
}

void widenHalves(const _Float16* source, std::size_t count, float* destination)
{
#if PARAKEET_X86
    if (hasAvx512())
        return widenHalvesAvx512(source, count, destination);
    if (hasAvx2())
        return widenHalvesAvx2(source, count, destination);
#endif
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<float>(source[i]);
}

void widenCodes(const std::uint8_t* codes, int depth, const float* scales, const float* offsets, float* destination)
{
#if PARAKEET_X86
    if (hasAvx512())
        return widenCodesAvx512(codes, depth, scales, offsets, destination);
    if (hasAvx2())
        return widenCodesAvx2(codes, depth, scales, offsets, destination);
#endif
    for (int k = 0; k < depth; ++k) {
        for (int j = 0; j < panelWidth; ++j)
            destination[k * panelWidth + j] = static_cast<float>(codes[k * panelWidth + j]) * scales[j] + offsets[j];
    }
}

void dotHalfPanel(const float* x, int depth, const _Float16* panel, const float* initial, float* out)
{
    float sums[panelWidth] = {};
#if PARAKEET_X86
    if (hasAvx512()) {
        dotHalfPanelAvx512(x, depth, panel, sums);
    } else if (hasAvx2()) {
        dotHalfPanelAvx2(x, depth, panel, sums);
    } else
#endif
    {
        for (int k = 0; k < depth; ++k) {
            for (int j = 0; j < panelWidth; ++j)
                sums[j] += x[k] * static_cast<float>(panel[k * panelWidth + j]);
        }
    }
    for (int j = 0; j < panelWidth; ++j)
        out[j] = (initial ? initial[j] : 0.0f) + sums[j];
}

void dotCodePanel(const float* x, int depth, const std::uint8_t* codes, const float* scales, const float* offsets,
    float sum, const float* initial, float* out)
{
    float sums[panelWidth] = {};
#if PARAKEET_X86
    if (hasAvx512()) {
        dotCodePanelAvx512(x, depth, codes, sums);
    } else if (hasAvx2()) {
        dotCodePanelAvx2(x, depth, codes, sums);
    } else
#endif
    {
        for (int k = 0; k < depth; ++k) {
            for (int j = 0; j < panelWidth; ++j)
                sums[j] += x[k] * static_cast<float>(codes[k * panelWidth + j]);
        }
    }
    for (int j = 0; j < panelWidth; ++j)
        out[j] = (initial ? initial[j] : 0.0f) + scales[j] * sums[j] + offsets[j] * sum;
}

void packPanel(const float* b, std::ptrdiff_t ldb, Layout layout, int k0, int depth, int n0, int width, float* panel)
{
    for (int k = 0; k < depth; ++k) {
        float* row = panel + k * panelWidth;
        if (layout == Layout::depthMajor) {
            std::memcpy(row, b + (k0 + k) * ldb + n0, sizeof(float) * static_cast<std::size_t>(width));
        } else {
            for (int j = 0; j < width; ++j)
                row[j] = b[(n0 + j) * ldb + k0 + k];
        }
        std::fill(row + width, row + panelWidth, 0.0f);
    }
}

void multiply(const float* a, std::ptrdiff_t lda, int m, int k, const float* b, std::ptrdiff_t ldb, Layout layout,
    int n, float* c, std::ptrdiff_t ldc, float* scratch)
{
    for (int n0 = 0; n0 < n; n0 += panelWidth) {
        const int width = std::min(panelWidth, n - n0);
        if (k == 0) {
            for (int r = 0; r < m; ++r)
                std::fill(c + r * ldc + n0, c + r * ldc + n0 + width, 0.0f);
            continue;
        }
        for (int k0 = 0; k0 < k; k0 += depthBlock) {
            const int depth = std::min(depthBlock, k - k0);
            packPanel(b, ldb, layout, k0, depth, n0, width, scratch);
            multiplyPanel(a + k0, lda, m, depth, scratch, c + n0, ldc, width, nullptr, k0 > 0);
        }
    }
}

} // namespace ParakeetASR::Networks::detail
