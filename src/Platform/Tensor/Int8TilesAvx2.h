// Int8TilesAvx2.h - the register tile of the 8-bit products for processors with AVX2 but no 8-bit dot
// products (included by Int8Products.cpp only, inside its x86 section).
//
// vpmaddubsw would multiply the bytes as they are, but it adds each pair of products into a saturating
// 16-bit sum: an activation code of up to 255 against weights of up to 128 in magnitude reaches 65,280, so
// a pair of large same-signed weights would clip and the result would differ from the dot-product kernels.
// Here both operands are widened to 16 bits first (the activations' four codes once per row, the weights
// once per tile and shared by its rows) and multiplied with vpmaddwd: each 32-bit lane adds two products of
// at most 255 x 128, which cannot overflow, so the integer sums equal the dot-product kernels' exactly. It
// issues as many multiplies per product as vpmaddubsw followed by vpmaddwd with ones would.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace Platform::Tensor::Detail {

// Integer sums of Rows activation rows against Panels panels of 16 outputs: sums[r][p * 16 + j]. Each
// group of four inputs is one 64-byte block per panel ([16 outputs][4 inputs]); a row's four codes of the
// group sit at a + r * lda + 4g. With `add` the sums start from what `sums` holds, else from zero.
template <int Rows, int Panels>
__attribute__((target("avx2,fma"))) void tileAvx2(const std::uint8_t* a, std::int64_t lda, std::int64_t groups,
    const std::int8_t* panel, std::int64_t panelStride, std::int32_t* sums, bool add)
{
    // Quarter q of a panel holds outputs 4q..4q+3; lane 2i + h of its accumulator adds inputs 2h and 2h + 1
    // of output 4q + i.
    __m256i acc[Rows][Panels][4];
    for (int r = 0; r < Rows; ++r)
        for (int p = 0; p < Panels; ++p)
            for (int q = 0; q < 4; ++q)
                acc[r][p][q] = _mm256_setzero_si256();
    // The four codes of a group, zero-extended to 16 bits and repeated in every 64 bits.
    const __m256i spread = _mm256_setr_epi8(
        0, -1, 1, -1, 2, -1, 3, -1, 0, -1, 1, -1, 2, -1, 3, -1, 0, -1, 1, -1, 2, -1, 3, -1, 0, -1, 1, -1, 2, -1, 3, -1);
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256i w[Panels][4];
        for (int p = 0; p < Panels; ++p)
            for (int q = 0; q < 4; ++q)
                w[p][q] = _mm256_cvtepi8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(panel + p * panelStride + g * 64 + 16 * q)));
        for (int r = 0; r < Rows; ++r) {
            std::int32_t word;
            std::memcpy(&word, a + r * lda + 4 * g, sizeof word);
            const __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi32(word), spread);
            for (int p = 0; p < Panels; ++p)
                for (int q = 0; q < 4; ++q)
                    acc[r][p][q] = _mm256_add_epi32(acc[r][p][q], _mm256_madd_epi16(x, w[p][q]));
        }
    }
    for (int r = 0; r < Rows; ++r)
        for (int p = 0; p < Panels; ++p)
            for (int half = 0; half < 2; ++half) {
                // Pairs of lanes added: outputs 8 * half + 0, 1, 4, 5 | 2, 3, 6, 7, then put in order.
                const __m256i pairs = _mm256_hadd_epi32(acc[r][p][2 * half], acc[r][p][2 * half + 1]);
                __m256i total = _mm256_permute4x64_epi64(pairs, 0xd8);
                auto* out = reinterpret_cast<__m256i*>(sums + r * Panels * 16 + p * 16 + 8 * half);
                if (add)
                    total = _mm256_add_epi32(total, _mm256_loadu_si256(out));
                _mm256_storeu_si256(out, total);
            }
}

// Sign-extends `groups` groups of one panel (64 codes each) to 16 bits, in the same order.
__attribute__((target("avx2,fma"))) inline void widenPanelAvx2(
    const std::int8_t* panel, std::int64_t groups, std::int16_t* out)
{
    for (std::int64_t i = 0; i < groups * 64; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(panel + i))));
}

// tileAvx2 with one panel already widened by widenPanelAvx2 (64 values per group), shared by every row of
// a block, so no tile widens it again.
template <int Rows>
__attribute__((target("avx2,fma"))) void tileAvx2Widened(const std::uint8_t* a, std::int64_t lda, std::int64_t groups,
    const std::int16_t* panel, std::int32_t* sums, bool add)
{
    __m256i acc[Rows][4];
    for (int r = 0; r < Rows; ++r)
        for (int q = 0; q < 4; ++q)
            acc[r][q] = _mm256_setzero_si256();
    const __m256i spread = _mm256_setr_epi8(
        0, -1, 1, -1, 2, -1, 3, -1, 0, -1, 1, -1, 2, -1, 3, -1, 0, -1, 1, -1, 2, -1, 3, -1, 0, -1, 1, -1, 2, -1, 3, -1);
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256i w[4];
        for (int q = 0; q < 4; ++q)
            w[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + g * 64 + 16 * q));
        for (int r = 0; r < Rows; ++r) {
            std::int32_t word;
            std::memcpy(&word, a + r * lda + 4 * g, sizeof word);
            const __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi32(word), spread);
            for (int q = 0; q < 4; ++q)
                acc[r][q] = _mm256_add_epi32(acc[r][q], _mm256_madd_epi16(x, w[q]));
        }
    }
    for (int r = 0; r < Rows; ++r)
        for (int half = 0; half < 2; ++half) {
            const __m256i pairs = _mm256_hadd_epi32(acc[r][2 * half], acc[r][2 * half + 1]);
            __m256i total = _mm256_permute4x64_epi64(pairs, 0xd8);
            auto* out = reinterpret_cast<__m256i*>(sums + r * 16 + 8 * half);
            if (add)
                total = _mm256_add_epi32(total, _mm256_loadu_si256(out));
            _mm256_storeu_si256(out, total);
        }
}

} // namespace Platform::Tensor::Detail
