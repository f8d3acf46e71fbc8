// HalfAttention.cpp - AVX-512 and AVX2 (with F16C) loops chosen once by CPUID, and portable ones.
#include "Ventriq/Networks/HalfAttention.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#define TAVRIN_HALF_X86 1
#else
#define TAVRIN_HALF_X86 0
#endif

namespace Ventriq::Networks {

namespace {

    using Level = HalfKernels;

    std::atomic<int> g_limit { int(Level::avx512) };

    Level level()
    {
#if TAVRIN_HALF_X86
        static const Level available = __builtin_cpu_supports("avx512f") ? Level::avx512
            : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c")
            ? Level::avx2
            : Level::portable;
        return Level(std::min(int(available), g_limit.load(std::memory_order_relaxed)));
#else
        return Level::portable;
#endif
    }

    void scoresPortable(const float* query, std::int64_t width, const _Float16* keys, std::int64_t keyStride,
        std::int64_t begin, std::int64_t count, float scale, float* scores)
    {
        for (std::int64_t t = begin; t < count; ++t) {
            float sum = 0.0f;
            for (std::int64_t j = 0; j < width; ++j)
                sum += query[j] * float(keys[j * keyStride + t]);
            scores[t] = scale * sum;
        }
    }

    void mixPortable(const float* weights, std::int64_t count, const _Float16* values, std::int64_t valueStride,
        std::int64_t begin, std::int64_t width, float* out)
    {
        for (std::int64_t j = begin; j < width; ++j)
            out[j] = 0.0f;
        for (std::int64_t t = 0; t < count; ++t)
            for (std::int64_t j = begin; j < width; ++j)
                out[j] += weights[t] * float(values[t * valueStride + j]);
    }

#if TAVRIN_HALF_X86
#if !defined(__clang__)
// GCC 12's AVX-512 conversion intrinsics start from an undefined register, which it then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    __attribute__((target("avx512f"))) __m512 load16(const _Float16* at)
    {
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    }

    // The scores stay in the first-level cache while the key rows stream past them four at a time, so
    // every row is read front to back (a head's keys are one contiguous block).
    __attribute__((target("avx512f"))) std::int64_t scoresAvx512(const float* query, std::int64_t width,
        const _Float16* keys, std::int64_t keyStride, std::int64_t count, float scale, float* scores)
    {
        const std::int64_t whole = count / 16 * 16;
        if (whole == 0)
            return 0;
        std::int64_t j = 0;
        for (; j + 4 <= width; j += 4) {
            const __m512 q0 = _mm512_set1_ps(query[j]), q1 = _mm512_set1_ps(query[j + 1]);
            const __m512 q2 = _mm512_set1_ps(query[j + 2]), q3 = _mm512_set1_ps(query[j + 3]);
            const _Float16* k0 = keys + j * keyStride;
            const _Float16 *k1 = k0 + keyStride, *k2 = k1 + keyStride, *k3 = k2 + keyStride;
            for (std::int64_t t = 0; t < whole; t += 16) {
                __m512 sum = j == 0 ? _mm512_setzero_ps() : _mm512_loadu_ps(scores + t);
                sum = _mm512_fmadd_ps(q0, load16(k0 + t), sum);
                sum = _mm512_fmadd_ps(q1, load16(k1 + t), sum);
                sum = _mm512_fmadd_ps(q2, load16(k2 + t), sum);
                sum = _mm512_fmadd_ps(q3, load16(k3 + t), sum);
                _mm512_storeu_ps(scores + t, sum);
            }
        }
        for (; j < width; ++j) {
            const __m512 q = _mm512_set1_ps(query[j]);
            for (std::int64_t t = 0; t < whole; t += 16) {
                const __m512 sum = j == 0 ? _mm512_setzero_ps() : _mm512_loadu_ps(scores + t);
                _mm512_storeu_ps(scores + t, _mm512_fmadd_ps(q, load16(keys + j * keyStride + t), sum));
            }
        }
        const __m512 factor = _mm512_set1_ps(scale);
        for (std::int64_t t = 0; t < whole; t += 16)
            _mm512_storeu_ps(scores + t, _mm512_mul_ps(_mm512_loadu_ps(scores + t), factor));
        return whole;
    }

    __attribute__((target("avx512f"))) std::int64_t mixAvx512(const float* weights, std::int64_t count,
        const _Float16* values, std::int64_t valueStride, std::int64_t width, float* out)
    {
        // Up to 64 outputs per pass over the weights.
        std::int64_t j = 0;
        for (; j + 16 <= width;) {
            const int blocks = int(std::min<std::int64_t>(4, (width - j) / 16));
            __m512 acc[4] = { _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps() };
            for (std::int64_t t = 0; t < count; ++t) {
                const __m512 w = _mm512_set1_ps(weights[t]);
                const _Float16* row = values + t * valueStride + j;
                for (int b = 0; b < blocks; ++b)
                    acc[b] = _mm512_fmadd_ps(w, load16(row + 16 * b), acc[b]);
            }
            for (int b = 0; b < blocks; ++b)
                _mm512_storeu_ps(out + j + 16 * b, acc[b]);
            j += 16 * blocks;
        }
        return j;
    }

    __attribute__((target("avx2,fma,f16c"))) __m256 load8(const _Float16* at)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    }

    __attribute__((target("avx2,fma,f16c"))) std::int64_t scoresAvx2(const float* query, std::int64_t width,
        const _Float16* keys, std::int64_t keyStride, std::int64_t count, float scale, float* scores)
    {
        const std::int64_t whole = count / 8 * 8;
        if (whole == 0)
            return 0;
        std::int64_t j = 0;
        for (; j + 4 <= width; j += 4) {
            const __m256 q0 = _mm256_set1_ps(query[j]), q1 = _mm256_set1_ps(query[j + 1]);
            const __m256 q2 = _mm256_set1_ps(query[j + 2]), q3 = _mm256_set1_ps(query[j + 3]);
            const _Float16* k0 = keys + j * keyStride;
            const _Float16 *k1 = k0 + keyStride, *k2 = k1 + keyStride, *k3 = k2 + keyStride;
            for (std::int64_t t = 0; t < whole; t += 8) {
                __m256 sum = j == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(scores + t);
                sum = _mm256_fmadd_ps(q0, load8(k0 + t), sum);
                sum = _mm256_fmadd_ps(q1, load8(k1 + t), sum);
                sum = _mm256_fmadd_ps(q2, load8(k2 + t), sum);
                sum = _mm256_fmadd_ps(q3, load8(k3 + t), sum);
                _mm256_storeu_ps(scores + t, sum);
            }
        }
        for (; j < width; ++j) {
            const __m256 q = _mm256_set1_ps(query[j]);
            for (std::int64_t t = 0; t < whole; t += 8) {
                const __m256 sum = j == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(scores + t);
                _mm256_storeu_ps(scores + t, _mm256_fmadd_ps(q, load8(keys + j * keyStride + t), sum));
            }
        }
        const __m256 factor = _mm256_set1_ps(scale);
        for (std::int64_t t = 0; t < whole; t += 8)
            _mm256_storeu_ps(scores + t, _mm256_mul_ps(_mm256_loadu_ps(scores + t), factor));
        return whole;
    }

    __attribute__((target("avx2,fma,f16c"))) std::int64_t mixAvx2(const float* weights, std::int64_t count,
        const _Float16* values, std::int64_t valueStride, std::int64_t width, float* out)
    {
        std::int64_t j = 0;
        for (; j + 8 <= width;) {
            const int blocks = int(std::min<std::int64_t>(4, (width - j) / 8));
            __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
            for (std::int64_t t = 0; t < count; ++t) {
                const __m256 w = _mm256_set1_ps(weights[t]);
                const _Float16* row = values + t * valueStride + j;
                for (int b = 0; b < blocks; ++b)
                    acc[b] = _mm256_fmadd_ps(w, load8(row + 8 * b), acc[b]);
            }
            for (int b = 0; b < blocks; ++b)
                _mm256_storeu_ps(out + j + 8 * b, acc[b]);
            j += 8 * blocks;
        }
        return j;
    }

    __attribute__((target("avx,f16c"))) std::int64_t narrowF16c(const float* in, _Float16* out, std::int64_t count)
    {
        std::int64_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
        return i;
    }
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

} // namespace

void limitHalfKernels(HalfKernels limit) { g_limit.store(int(limit), std::memory_order_relaxed); }

void halfAttentionScores(const float* query, std::int64_t width, const _Float16* keys, std::int64_t keyStride,
    std::int64_t count, float scale, float* scores)
{
    std::int64_t done = 0;
#if TAVRIN_HALF_X86
    if (level() == Level::avx512)
        done = scoresAvx512(query, width, keys, keyStride, count, scale, scores);
    else if (level() == Level::avx2)
        done = scoresAvx2(query, width, keys, keyStride, count, scale, scores);
#endif
    scoresPortable(query, width, keys, keyStride, done, count, scale, scores);
}

void halfAttentionMix(const float* weights, std::int64_t count, const _Float16* values, std::int64_t valueStride,
    std::int64_t width, float* out)
{
    std::int64_t done = 0;
#if TAVRIN_HALF_X86
    if (level() == Level::avx512)
        done = mixAvx512(weights, count, values, valueStride, width, out);
    else if (level() == Level::avx2)
        done = mixAvx2(weights, count, values, valueStride, width, out);
#endif
    mixPortable(weights, count, values, valueStride, done, width, out);
}

void narrowToHalves(const float* in, _Float16* out, std::int64_t count)
{
    std::int64_t i = 0;
#if TAVRIN_HALF_X86
    if (level() != Level::portable)
        i = narrowF16c(in, out, count);
#endif
    for (; i < count; ++i)
        out[i] = static_cast<_Float16>(in[i]);
}

} // namespace Ventriq::Networks
