// Int8Products.cpp - register tiles of 8-bit dot products, compiled per instruction set with target
// attributes and chosen by a CPUID check (no ifunc resolvers, which sanitizer builds cannot run early enough).
//
// One tile is a few activation rows against one to four panels: per group of four inputs each panel is one
// 64-byte load, each row's four codes one broadcast, and every pair one dot-product instruction adding
// four byte products into each 32-bit lane (without such an instruction, Int8TilesAvx2.h widens to 16 bits).
// The sums are scaled back to float32 outside the tile.
#include "Platform/Tensor/Int8Products.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#if !defined(__clang__)
// GCC 12's AVX-512 conversion intrinsics start from an undefined register, which it then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define TAVRIN_INT8_X86 1
#define TAVRIN_TARGET_AVX512_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))
#define TAVRIN_TARGET_AVX_VNNI __attribute__((target("avx2,avxvnni")))
#include "Platform/Tensor/Int8TilesAvx2.h"
#ifndef TAVRIN_AVX2_ROWS
#define TAVRIN_AVX2_ROWS 2
#endif
#else
#define TAVRIN_INT8_X86 0
#endif

namespace Platform::Tensor {

namespace {

    constexpr std::int64_t panelBytesPerGroup = Int8Matrix::panelOutputs * 4;
    constexpr int maxRows = 8;
    constexpr int maxPanels = 4;
    // Rows whose sums are kept while the depth is walked in blocks, and the groups of four inputs in one
    // block: a block of a tile's weight panels (16 KiB) stays in the first-level cache across those rows.
    constexpr int chunkRows = 96;
    constexpr std::int64_t depthGroups = 128;

    // One row's range and sum in sixteen partial lanes (the portable loop's order).
    struct RowRange {
        float low[16], high[16], partial[16];
    };

    // Integer sums of one tile: [Rows][Panels * 16].
    // With `add` the sums start from what `sums` holds (the earlier depth blocks), else from zero.
    using TileFunction = void (*)(const std::uint8_t* a, std::int64_t lda, std::int64_t groups,
        const std::int8_t* panel, std::int64_t panelStride, std::int32_t* sums, bool add);

#if TAVRIN_INT8_X86
    template <int Rows, int Panels>
    TAVRIN_TARGET_AVX512_VNNI void tileAvx512(const std::uint8_t* a, std::int64_t lda, std::int64_t groups,
        const std::int8_t* panel, std::int64_t panelStride, std::int32_t* sums, bool add)
    {
        __m512i acc[Rows][Panels];
        for (int r = 0; r < Rows; ++r)
            for (int p = 0; p < Panels; ++p)
                acc[r][p] = add ? _mm512_loadu_si512(sums + r * Panels * 16 + p * 16) : _mm512_setzero_si512();
        for (std::int64_t g = 0; g < groups; ++g) {
            __m512i b[Panels];
            for (int p = 0; p < Panels; ++p)
                b[p] = _mm512_loadu_si512(panel + p * panelStride + g * panelBytesPerGroup);
            for (int r = 0; r < Rows; ++r) {
                std::int32_t word;
                std::memcpy(&word, a + r * lda + 4 * g, sizeof word);
                const __m512i value = _mm512_set1_epi32(word);
                for (int p = 0; p < Panels; ++p)
                    acc[r][p] = _mm512_dpbusd_epi32(acc[r][p], value, b[p]);
            }
        }
        for (int r = 0; r < Rows; ++r)
            for (int p = 0; p < Panels; ++p)
                _mm512_storeu_si512(sums + r * Panels * 16 + p * 16, acc[r][p]);
    }

    template <int Rows, int Panels>
    TAVRIN_TARGET_AVX_VNNI void tileAvx(const std::uint8_t* a, std::int64_t lda, std::int64_t groups,
        const std::int8_t* panel, std::int64_t panelStride, std::int32_t* sums, bool add)
    {
        __m256i acc[Rows][2 * Panels];
        for (int r = 0; r < Rows; ++r)
            for (int p = 0; p < 2 * Panels; ++p)
                acc[r][p] = add ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + r * Panels * 16 + p * 8))
                                : _mm256_setzero_si256();
        for (std::int64_t g = 0; g < groups; ++g) {
            __m256i b[2 * Panels];
            for (int p = 0; p < Panels; ++p) {
                const std::int8_t* at = panel + p * panelStride + g * panelBytesPerGroup;
                b[2 * p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                b[2 * p + 1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
            }
            for (int r = 0; r < Rows; ++r) {
                std::int32_t word;
                std::memcpy(&word, a + r * lda + 4 * g, sizeof word);
                const __m256i value = _mm256_set1_epi32(word);
                for (int p = 0; p < 2 * Panels; ++p)
                    acc[r][p] = _mm256_dpbusd_avx_epi32(acc[r][p], value, b[p]);
            }
        }
        for (int r = 0; r < Rows; ++r)
            for (int p = 0; p < 2 * Panels; ++p)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + r * Panels * 16 + p * 8), acc[r][p]);
    }

    // Sums of one panel against float activations (padded to the panel's depth): out[16] = Σ x · code.
    using PanelDotFunction = void (*)(const float* x, std::int64_t groups, const std::int8_t* panel, float* out);

    TAVRIN_TARGET_AVX512_VNNI void panelDotAvx512(
        const float* x, std::int64_t groups, const std::int8_t* panel, float* out)
    {
        // Lane e of accumulator q holds output 4q + e / 4 at input phase e % 4.
        __m512 acc[4] = { _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps() };
        for (std::int64_t g = 0; g < groups; ++g) {
            const __m512 pattern = _mm512_broadcast_f32x4(_mm_loadu_ps(x + 4 * g));
            const std::int8_t* codes = panel + g * panelBytesPerGroup;
            for (int q = 0; q < 4; ++q) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 16 * q));
                acc[q] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(bytes)), pattern, acc[q]);
            }
        }
        alignas(64) float lanes[64];
        for (int q = 0; q < 4; ++q)
            _mm512_store_ps(lanes + 16 * q, acc[q]);
        for (int j = 0; j < 16; ++j)
            out[j] = (lanes[4 * j] + lanes[4 * j + 1]) + (lanes[4 * j + 2] + lanes[4 * j + 3]);
    }

    __attribute__((target("avx2,fma"))) void panelDotAvx2(
        const float* x, std::int64_t groups, const std::int8_t* panel, float* out)
    {
        __m256 acc[8];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        for (std::int64_t g = 0; g < groups; ++g) {
            const __m256 pattern = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x + 4 * g));
            const std::int8_t* codes = panel + g * panelBytesPerGroup;
            for (int q = 0; q < 8; ++q) {
                const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + 8 * q));
                acc[q] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes)), pattern, acc[q]);
            }
        }
        alignas(32) float lanes[64];
        for (int q = 0; q < 8; ++q)
            _mm256_store_ps(lanes + 8 * q, acc[q]);
        for (int j = 0; j < 16; ++j)
            out[j] = (lanes[4 * j] + lanes[4 * j + 1]) + (lanes[4 * j + 2] + lanes[4 * j + 3]);
    }

    // Codes of one row: (x - smallest) * inverse rounded, at most 255; the padding past `inputs` is zero.
    using QuantizeRowFunction = void (*)(const float* row, std::int64_t inputs, std::int64_t depth, RowRange& range,
        float smallest, float inverse, std::uint8_t* out, bool codes);

    TAVRIN_TARGET_AVX512_VNNI void quantizeRowAvx512(const float* row, std::int64_t inputs, std::int64_t depth,
        RowRange& range, float smallest, float inverse, std::uint8_t* out, bool codes)
    {
        const std::int64_t whole = inputs / 16 * 16;
        if (!codes) {
            __m512 low = _mm512_set1_ps(row[0]), high = low, partial = _mm512_setzero_ps();
            for (std::int64_t k = 0; k < whole; k += 16) {
                const __m512 v = _mm512_loadu_ps(row + k);
                low = _mm512_min_ps(v, low);
                high = _mm512_max_ps(v, high);
                partial = _mm512_add_ps(partial, v);
            }
            _mm512_storeu_ps(range.low, low);
            _mm512_storeu_ps(range.high, high);
            _mm512_storeu_ps(range.partial, partial);
            return;
        }
        const __m512 base = _mm512_set1_ps(smallest), scale = _mm512_set1_ps(inverse);
        const __m512 half = _mm512_set1_ps(0.5f), top = _mm512_set1_ps(255.0f);
        for (std::int64_t k = 0; k < depth; k += 16) {
            const std::int64_t left = std::min<std::int64_t>(16, std::max<std::int64_t>(0, inputs - k));
            const __mmask16 valid = __mmask16((1u << left) - 1u);
            const __m512 v = _mm512_maskz_loadu_ps(valid, row + k);
            const __m512 code = _mm512_min_ps(_mm512_fmadd_ps(_mm512_sub_ps(v, base), scale, half), top);
            const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_maskz_cvttps_epu32(valid, code));
            if (k + 16 <= depth) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
            } else {
                alignas(16) std::uint8_t last[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(last), bytes);
                std::memcpy(out + k, last, std::size_t(depth - k));
            }
        }
    }

    __attribute__((target("avx2,fma"))) void quantizeRowAvx2(const float* row, std::int64_t inputs, std::int64_t depth,
        RowRange& range, float smallest, float inverse, std::uint8_t* out, bool codes)
    {
        const std::int64_t whole = inputs / 16 * 16;
        if (!codes) {
            __m256 low[2], high[2], partial[2];
            for (int h = 0; h < 2; ++h) {
                low[h] = high[h] = _mm256_set1_ps(row[0]);
                partial[h] = _mm256_setzero_ps();
            }
            for (std::int64_t k = 0; k < whole; k += 16)
                for (int h = 0; h < 2; ++h) {
                    const __m256 v = _mm256_loadu_ps(row + k + 8 * h);
                    low[h] = _mm256_min_ps(v, low[h]);
                    high[h] = _mm256_max_ps(v, high[h]);
                    partial[h] = _mm256_add_ps(partial[h], v);
                }
            for (int h = 0; h < 2; ++h) {
                _mm256_storeu_ps(range.low + 8 * h, low[h]);
                _mm256_storeu_ps(range.high + 8 * h, high[h]);
                _mm256_storeu_ps(range.partial + 8 * h, partial[h]);
            }
            return;
        }
        const __m256 base = _mm256_set1_ps(smallest), scale = _mm256_set1_ps(inverse);
        const __m256 half = _mm256_set1_ps(0.5f), top = _mm256_set1_ps(255.0f);
        std::int64_t k = 0;
        for (; k < whole; k += 16) {
            __m256i words[2];
            for (int h = 0; h < 2; ++h) {
                const __m256 v = _mm256_loadu_ps(row + k + 8 * h);
                words[h]
                    = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_fmadd_ps(_mm256_sub_ps(v, base), scale, half), top));
            }
            const __m256i halves = _mm256_permute4x64_epi64(_mm256_packs_epi32(words[0], words[1]), 0xd8);
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
        }
        for (; k < inputs; ++k)
            out[k] = std::uint8_t(std::min(255.0f, (row[k] - smallest) * inverse + 0.5f));
        for (; k < depth; ++k)
            out[k] = 0;
    }

    // Scales one row of a tile's integer sums back to float32 (see multiply()).
    struct Epilogue {
        const float* scales;
        const std::int32_t* codeSums;
        const float* offsets; // may be null
        const float* bias; // may be null
        float rowScale, rowMinimum, rowSum;
        bool accumulate;
    };
    using EpilogueFunction = void (*)(const Epilogue& e, const std::int32_t* sums, std::int64_t width, float* out);

    TAVRIN_TARGET_AVX512_VNNI void epilogueAvx512(
        const Epilogue& e, const std::int32_t* sums, std::int64_t width, float* out)
    {
        const __m512 rowScale = _mm512_set1_ps(e.rowScale), rowMinimum = _mm512_set1_ps(e.rowMinimum);
        const __m512 rowSum = _mm512_set1_ps(e.rowSum);
        for (std::int64_t j = 0; j < width; j += 16) {
            const __mmask16 m = __mmask16((1u << std::min<std::int64_t>(16, width - j)) - 1u);
            const __m512 s = _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(m, sums + j));
            const __m512 codeSums = _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(m, e.codeSums + j));
            __m512 v = _mm512_mul_ps(_mm512_maskz_loadu_ps(m, e.scales + j),
                _mm512_add_ps(_mm512_mul_ps(rowScale, s), _mm512_mul_ps(rowMinimum, codeSums)));
            if (e.offsets)
                v = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, e.offsets + j), rowSum, v);
            if (e.bias)
                v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(m, e.bias + j));
            if (e.accumulate)
                v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(m, out + j));
            _mm512_mask_storeu_ps(out + j, m, v);
        }
    }

    void epiloguePortable(const Epilogue& e, const std::int32_t* sums, std::int64_t width, float* out)
    {
        for (std::int64_t j = 0; j < width; ++j) {
            float v = e.scales[j] * (e.rowScale * float(sums[j]) + e.rowMinimum * float(e.codeSums[j]));
            if (e.offsets)
                v += e.offsets[j] * e.rowSum;
            if (e.bias)
                v += e.bias[j];
            out[j] = e.accumulate ? out[j] + v : v;
        }
    }

    __attribute__((target("avx2,fma"))) void epilogueAvx2(
        const Epilogue& e, const std::int32_t* sums, std::int64_t width, float* out)
    {
        const __m256 rowScale = _mm256_set1_ps(e.rowScale), rowMinimum = _mm256_set1_ps(e.rowMinimum);
        const __m256 rowSum = _mm256_set1_ps(e.rowSum);
        std::int64_t j = 0;
        for (; j + 8 <= width; j += 8) {
            const __m256 s = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + j)));
            const __m256 codeSums
                = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e.codeSums + j)));
            __m256 v = _mm256_mul_ps(_mm256_loadu_ps(e.scales + j),
                _mm256_add_ps(_mm256_mul_ps(rowScale, s), _mm256_mul_ps(rowMinimum, codeSums)));
            if (e.offsets)
                v = _mm256_fmadd_ps(_mm256_loadu_ps(e.offsets + j), rowSum, v);
            if (e.bias)
                v = _mm256_add_ps(v, _mm256_loadu_ps(e.bias + j));
            if (e.accumulate)
                v = _mm256_add_ps(v, _mm256_loadu_ps(out + j));
            _mm256_storeu_ps(out + j, v);
        }
        if (j < width) {
            Epilogue rest = e;
            rest.scales += j;
            rest.codeSums += j;
            rest.offsets = e.offsets ? e.offsets + j : nullptr;
            rest.bias = e.bias ? e.bias + j : nullptr;
            epiloguePortable(rest, sums + j, width - j, out + j);
        }
    }

    // Tiles by row count (index rows - 1): two panels for blocks of rows, four for a single row (a
    // matrix-vector product, bound by reading the weights).
    // Tiles over one panel whose codes were widened to 16 bits first (see Int8TilesAvx2.h).
    using WidenedTileFunction = void (*)(const std::uint8_t* a, std::int64_t lda, std::int64_t groups,
        const std::int16_t* panel, std::int32_t* sums, bool add);

    struct Tiles {
        TileFunction rows[maxRows];
        TileFunction single;
        int singlePanels;
        int rowsPerTile;
        int panelsPerTile;
        PanelDotFunction panelDot;
        QuantizeRowFunction quantizeRow;
        EpilogueFunction epilogue;
        // Blocks of rows on widened panels instead of `rows` (one panel per tile), when set.
        WidenedTileFunction widenedRows[maxRows] = {};
    };

    const Tiles avx512Tiles { { tileAvx512<1, 2>, tileAvx512<2, 2>, tileAvx512<3, 2>, tileAvx512<4, 2>,
                                  tileAvx512<5, 2>, tileAvx512<6, 2>, tileAvx512<7, 2>, tileAvx512<8, 2> },
        tileAvx512<1, 4>, 4, 8, 2, panelDotAvx512, quantizeRowAvx512, epilogueAvx512 };
    const Tiles avxTiles { { tileAvx<1, 1>, tileAvx<2, 1>, tileAvx<3, 1>, tileAvx<4, 1>, tileAvx<5, 1>, tileAvx<6, 1>,
                               tileAvx<6, 1>, tileAvx<6, 1> },
        tileAvx<1, 2>, 2, 6, 1, panelDotAvx2, quantizeRowAvx2, epilogueAvx2 };
    using Detail::tileAvx2;
    using Detail::tileAvx2Widened;
    const Tiles avx2Tiles { { tileAvx2<1, 1>, tileAvx2<2, 1>, tileAvx2<2, 1>, tileAvx2<2, 1>, tileAvx2<2, 1>,
                                tileAvx2<2, 1>, tileAvx2<2, 1>, tileAvx2<2, 1> },
        tileAvx2<1, 2>, 2, TAVRIN_AVX2_ROWS, 1, panelDotAvx2, quantizeRowAvx2, epilogueAvx2,
        { tileAvx2Widened<1>, tileAvx2Widened<2>, tileAvx2Widened<3>, tileAvx2Widened<4>, tileAvx2Widened<4>,
            tileAvx2Widened<4>, tileAvx2Widened<4>, tileAvx2Widened<4> } };
#endif

    const void* tilesFor(Int8Instructions instructions)
    {
#if TAVRIN_INT8_X86
        if (instructions == Int8Instructions::avx512Vnni)
            return &avx512Tiles;
        if (instructions == Int8Instructions::avxVnni)
            return &avxTiles;
        if (instructions == Int8Instructions::avx2)
            return &avx2Tiles;
#else
        (void)instructions;
#endif
        return nullptr;
    }

    // Float activations padded to whole groups, per thread.
    thread_local std::vector<float> t_padded;
    // One depth block of one panel widened to 16 bits, per thread.
    thread_local std::vector<std::int16_t> t_widened;

    float quantizationScale(float largest) { return largest > 0.0f ? largest / 127.0f : 1.0f; }

} // namespace

void Int8Rows::reshape(std::int64_t rows, std::int64_t inputs)
{
    m_rows = rows;
    m_inputs = inputs;
    m_depth = (inputs + 3) / 4 * 4;
    const auto size = std::size_t(rows * m_depth);
    if (m_codes.size() < size)
        m_codes.resize(size);
    if (m_scales.size() < std::size_t(rows)) {
        m_scales.resize(std::size_t(rows));
        m_minimums.resize(std::size_t(rows));
        m_sums.resize(std::size_t(rows));
    }
}

void Int8Rows::quantize(const float* x, std::int64_t ldx, std::int64_t begin, std::int64_t end)
{
    for (std::int64_t r = begin; r < end && m_inputs == 0; ++r) {
        std::fill_n(m_codes.data() + r * m_depth, m_depth, std::uint8_t(0));
        m_scales[std::size_t(r)] = 1.0f;
        m_minimums[std::size_t(r)] = 0.0f;
        m_sums[std::size_t(r)] = 0.0f;
    }
#if TAVRIN_INT8_X86
    const auto* tiles = static_cast<const Tiles*>(tilesFor(int8Instructions()));
#endif
    for (std::int64_t r = begin; r < end && m_inputs > 0; ++r) {
        const float* row = x + r * ldx;
        std::uint8_t* out = m_codes.data() + r * m_depth;
        // Sixteen partial results side by side, so the vector and the portable loops add in the same order.
        constexpr int lanes = 16;
        RowRange range;
        std::int64_t k = 0;
#if TAVRIN_INT8_X86
        if (tiles) {
            tiles->quantizeRow(row, m_inputs, m_depth, range, 0.0f, 1.0f, out, false);
            k = m_inputs / lanes * lanes;
        } else
#endif
        {
            for (int l = 0; l < lanes; ++l) {
                range.low[l] = range.high[l] = row[0];
                range.partial[l] = 0.0f;
            }
            for (; k + lanes <= m_inputs; k += lanes)
                for (int l = 0; l < lanes; ++l) {
                    const float v = row[k + l];
                    range.low[l] = v < range.low[l] ? v : range.low[l];
                    range.high[l] = v > range.high[l] ? v : range.high[l];
                    range.partial[l] += v;
                }
        }
        for (; k < m_inputs; ++k) {
            range.low[0] = std::min(range.low[0], row[k]);
            range.high[0] = std::max(range.high[0], row[k]);
            range.partial[0] += row[k];
        }
        float smallest = range.low[0], largest = range.high[0], sum = 0.0f;
        for (int l = 0; l < lanes; ++l) {
            smallest = std::min(smallest, range.low[l]);
            largest = std::max(largest, range.high[l]);
            sum += range.partial[l];
        }
        // The row's own range in 255 steps: one-sided rows (after GELU) keep all of the codes.
        const float scale = largest > smallest ? (largest - smallest) / 255.0f : 1.0f;
        const float inverse = 1.0f / scale;
#if TAVRIN_INT8_X86
        if (tiles)
            tiles->quantizeRow(row, m_inputs, m_depth, range, smallest, inverse, out, true);
        else
#endif
        {
            for (k = 0; k < m_inputs; ++k)
                out[k] = std::uint8_t(std::min(255.0f, (row[k] - smallest) * inverse + 0.5f));
            for (k = m_inputs; k < m_depth; ++k)
                out[k] = 0;
        }
        m_scales[std::size_t(r)] = scale;
        m_minimums[std::size_t(r)] = smallest;
        m_sums[std::size_t(r)] = sum;
    }
}

Int8Matrix Int8Matrix::build(std::int64_t outputs, std::int64_t inputs)
{
    TAVRIN_INVARIANT(outputs >= 0 && inputs >= 0, "Int8Matrix: negative size");
    Int8Matrix m;
    m.m_outputs = outputs;
    m.m_inputs = inputs;
    m.m_depth = (inputs + 3) / 4 * 4;
    // Zero panels past the last, so a tile of the widest kind starting at any panel never reads past them.
    const std::int64_t padded = (m.panels() + maxPanels - 1) * panelOutputs;
    m.m_codes.assign(std::size_t(padded * m.m_depth), 0);
    m.m_scales.assign(std::size_t(padded), 0.0f);
    m.m_codeSums.assign(std::size_t(padded), 0);
    return m;
}

void Int8Matrix::setRow(std::int64_t output, const float* values, float scale)
{
    const std::int64_t panel = output / panelOutputs, lane = output % panelOutputs;
    std::int8_t* base = m_codes.data() + panel * m_depth * panelOutputs + lane * 4;
    const float inverse = 1.0f / scale;
    std::int32_t sum = 0;
    for (std::int64_t k = 0; k < m_inputs; ++k) {
        const float v = std::clamp(values[k] * inverse, -127.0f, 127.0f);
        const auto code = std::int8_t(int(v + (v >= 0.0f ? 0.5f : -0.5f)));
        base[(k / 4) * panelBytesPerGroup + k % 4] = code;
        sum += code;
    }
    m_scales[std::size_t(output)] = scale;
    m_codeSums[std::size_t(output)] = sum;
}

Int8Matrix Int8Matrix::quantize(const float* weights, std::int64_t outputs, std::int64_t inputs)
{
    Int8Matrix m = build(outputs, inputs);
    for (std::int64_t j = 0; j < outputs; ++j) {
        const float* row = weights + j * inputs;
        float largest = 0.0f;
        for (std::int64_t k = 0; k < inputs; ++k)
            largest = std::max(largest, std::fabs(row[k]));
        m.setRow(j, row, quantizationScale(largest));
    }
    return m;
}

Int8Matrix Int8Matrix::quantizeHalves(const _Float16* weights, std::int64_t outputs, std::int64_t inputs)
{
    Int8Matrix m = build(outputs, inputs);
    std::vector<float> row(static_cast<std::size_t>(inputs));
    for (std::int64_t j = 0; j < outputs; ++j) {
        float largest = 0.0f;
        for (std::int64_t k = 0; k < inputs; ++k) {
            row[std::size_t(k)] = static_cast<float>(weights[j * inputs + k]);
            largest = std::max(largest, std::fabs(row[std::size_t(k)]));
        }
        m.setRow(j, row.data(), quantizationScale(largest));
    }
    return m;
}

Int8Matrix Int8Matrix::fromCodes(
    const std::uint8_t* codes, const float* scales, const float* offsets, std::int64_t outputs, std::int64_t inputs)
{
    Int8Matrix m = build(outputs, inputs);
    m.m_offsets.assign(m.m_scales.size(), 0.0f);
    for (std::int64_t j = 0; j < outputs; ++j) {
        const std::int64_t panel = j / panelOutputs, lane = j % panelOutputs;
        std::int8_t* base = m.m_codes.data() + panel * m.m_depth * panelOutputs + lane * 4;
        std::int32_t sum = 0;
        for (std::int64_t k = 0; k < inputs; ++k) {
            // code * scale + offset = (code - 128) * scale + (offset + 128 * scale): the same value.
            const auto code = std::int8_t(int(codes[j * inputs + k]) - 128);
            base[(k / 4) * panelBytesPerGroup + k % 4] = code;
            sum += code;
        }
        m.m_scales[std::size_t(j)] = scales[j];
        m.m_offsets[std::size_t(j)] = offsets[j] + 128.0f * scales[j];
        m.m_codeSums[std::size_t(j)] = sum;
    }
    return m;
}

std::size_t Int8Matrix::storageBytes() const
{
    return m_codes.size() + sizeof(float) * (m_scales.size() + m_offsets.size())
        + sizeof(std::int32_t) * m_codeSums.size();
}

void Int8Matrix::row(std::int64_t output, float* out) const
{
    const std::int64_t panel = output / panelOutputs, lane = output % panelOutputs;
    const std::int8_t* base = m_codes.data() + panel * m_depth * panelOutputs + lane * 4;
    const float scale = m_scales[std::size_t(output)];
    const float offset = m_offsets.empty() ? 0.0f : m_offsets[std::size_t(output)];
    for (std::int64_t k = 0; k < m_inputs; ++k)
        out[k] = scale * float(base[(k / 4) * panelBytesPerGroup + k % 4]) + offset;
}

void Int8Matrix::multiply(const Int8Rows& x, std::int64_t rowBegin, std::int64_t rowEnd, std::int64_t begin,
    std::int64_t end, const float* bias, float* y, std::int64_t ldy, bool accumulate) const
{
    const auto* tiles = static_cast<const Tiles*>(tilesFor(int8Instructions()));
    TAVRIN_INVARIANT(tiles != nullptr, "Int8Matrix: the processor has no 8-bit dot products");
    TAVRIN_INVARIANT(x.inputs() == m_inputs, "Int8Matrix: activations of another width");
    TAVRIN_INVARIANT(begin % panelOutputs == 0 && begin <= end && end <= m_outputs, "Int8Matrix: bad output range");
    const std::int64_t groups = m_depth / 4;
    const std::int64_t panelStride = groups * panelBytesPerGroup;
    const bool single = rowEnd - rowBegin == 1;
    const int panelsPerTile = single ? tiles->singlePanels : tiles->panelsPerTile;
    const int stride = panelsPerTile * 16;
    alignas(64) std::int32_t sums[chunkRows * maxPanels * 16];
    for (std::int64_t first = begin; first < end; first += panelsPerTile * panelOutputs) {
        const std::int8_t* panel = m_codes.data() + (first / panelOutputs) * panelStride;
        const std::int64_t width = std::min<std::int64_t>(panelsPerTile * panelOutputs, end - first);
        for (std::int64_t chunk = rowBegin; chunk < rowEnd; chunk += chunkRows) {
            const std::int64_t chunkEnd = std::min<std::int64_t>(rowEnd, chunk + chunkRows);
            for (std::int64_t g0 = 0; g0 < groups; g0 += depthGroups) {
                const std::int64_t blockGroups = std::min(depthGroups, groups - g0);
#if TAVRIN_INT8_X86
                if (tiles->widenedRows[0] && !single) {
                    // Widened once for every row of the chunk rather than once per tile.
                    std::vector<std::int16_t>& widened = t_widened;
                    widened.resize(std::size_t(depthGroups * panelBytesPerGroup));
                    Detail::widenPanelAvx2(panel + g0 * panelBytesPerGroup, blockGroups, widened.data());
                    for (std::int64_t r = chunk; r < chunkEnd;) {
                        const int rows = int(std::min<std::int64_t>(tiles->rowsPerTile, chunkEnd - r));
                        tiles->widenedRows[rows - 1](x.codes(r) + 4 * g0, x.depth(), blockGroups, widened.data(),
                            sums + (r - chunk) * stride, g0 > 0);
                        r += rows;
                    }
                    continue;
                }
#endif
                for (std::int64_t r = chunk; r < chunkEnd;) {
                    const int rows = int(std::min<std::int64_t>(single ? 1 : tiles->rowsPerTile, chunkEnd - r));
                    (single ? tiles->single : tiles->rows[rows - 1])(x.codes(r) + 4 * g0, x.depth(), blockGroups,
                        panel + g0 * panelBytesPerGroup, panelStride, sums + (r - chunk) * stride, g0 > 0);
                    r += rows;
                }
            }
            Epilogue e { m_scales.data() + first, m_codeSums.data() + first,
                m_offsets.empty() ? nullptr : m_offsets.data() + first, bias ? bias + first : nullptr, 0.0f, 0.0f, 0.0f,
                accumulate };
            for (std::int64_t r = chunk; r < chunkEnd; ++r) {
                e.rowScale = x.scale(r);
                e.rowMinimum = x.minimum(r);
                e.rowSum = x.sum(r);
                tiles->epilogue(e, sums + (r - chunk) * stride, width, y + r * ldy + first);
            }
        }
    }
}

void Int8Matrix::multiplyVector(
    const float* x, std::int64_t begin, std::int64_t end, const float* bias, float* y, bool accumulate) const
{
    const auto* tiles = static_cast<const Tiles*>(tilesFor(int8Instructions()));
    TAVRIN_INVARIANT(tiles != nullptr, "Int8Matrix: the processor has no 8-bit dot products");
    TAVRIN_INVARIANT(begin % panelOutputs == 0 && begin <= end && end <= m_outputs, "Int8Matrix: bad output range");
    std::vector<float>& padded = t_padded;
    padded.assign(std::size_t(m_depth), 0.0f);
    std::copy_n(x, m_inputs, padded.begin());
    float sum = 0.0f;
    if (!m_offsets.empty())
        for (std::int64_t k = 0; k < m_inputs; ++k)
            sum += x[k];
    const std::int64_t groups = m_depth / 4;
    float dots[panelOutputs];
    for (std::int64_t first = begin; first < end; first += panelOutputs) {
        tiles->panelDot(
            padded.data(), groups, m_codes.data() + (first / panelOutputs) * groups * panelBytesPerGroup, dots);
        const std::int64_t width = std::min(panelOutputs, end - first);
        for (std::int64_t j = 0; j < width; ++j) {
            float v = m_scales[std::size_t(first + j)] * dots[j];
            if (!m_offsets.empty())
                v += m_offsets[std::size_t(first + j)] * sum;
            if (bias)
                v += bias[first + j];
            y[first + j] = accumulate ? y[first + j] + v : v;
        }
    }
}

} // namespace Platform::Tensor
