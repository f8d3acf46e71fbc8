// IndexOfMaxFloat16.cpp - widening with F16C where the processor has it, then a first-maximum scan.
#include "ParakeetASR/IndexOfMaxFloat16.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Portability.h"
#include "Platform/ModelRuntime/MLMultiArrayDataType.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ParakeetASR {

namespace {

#if defined(__x86_64__)
    __attribute__((target("f16c,avx"))) void widenF16C(const _Float16* in, float* out, std::size_t count)
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm256_storeu_ps(out + i, _mm256_cvtph_ps(halves));
        }
        for (; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }

    bool hasF16C()
    {
        static const bool supported = Platform::Foundation::cpuSupportsF16C();
        return supported;
    }
#endif

    void widen(const _Float16* in, float* out, std::size_t count)
    {
#if defined(__x86_64__)
        if (hasF16C())
            return widenF16C(in, out, count);
#endif
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }

    template <class T> std::size_t firstMaximum(const T* values, std::size_t count)
    {
        std::size_t best = 0;
        for (std::size_t i = 1; i < count; ++i) {
            if (values[i] > values[best])
                best = i;
        }
        return best;
    }

} // namespace

std::size_t indexOfMaxFloat16(
    const Platform::ModelRuntime::MLMultiArray& array, std::size_t count, std::span<float> scratch)
{
    TAVRIN_INVARIANT(array.dataType() == Platform::ModelRuntime::MLMultiArrayDataType::float16,
        "indexOfMaxFloat16: the array is not Float16");
    TAVRIN_INVARIANT(count >= 1 && count <= array.count(), "indexOfMaxFloat16: count out of range");
    const _Float16* values = array.float16Values().data();
    if (count >= 17 && scratch.size() >= count) {
        widen(values, scratch.data(), count);
        return firstMaximum(scratch.data(), count);
    }
    return firstMaximum(values, count);
}

} // namespace ParakeetASR
