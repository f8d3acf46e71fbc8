// Portability.h - what differs between GCC (release builds) and clang (sanitizer builds): which sanitizer
// instruments this build, per-instruction-set clones of the numeric kernels, and CPU feature checks.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// GCC names the sanitizer with a macro, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_SANITIZE_ADDRESS 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TAVRIN_SANITIZE_THREAD 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(TAVRIN_SANITIZE_ADDRESS)
#define TAVRIN_SANITIZE_ADDRESS 1
#endif
#if __has_feature(thread_sanitizer) && !defined(TAVRIN_SANITIZE_THREAD)
#define TAVRIN_SANITIZE_THREAD 1
#endif
#endif

// Kernels cloned for x86-64-v3 (AVX2, FMA) or for FMA, beside the baseline, picked at load time by an ifunc
// resolver; TAVRIN_KERNEL_O3 raises one kernel's optimisation. GCC only, without sanitizers: the resolvers
// run before a sanitizer's runtime is ready, and clang will not inline the vector helpers (VectorMath.h)
// into a clone of another instruction set. Elsewhere every kernel is its baseline path, the same code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(TAVRIN_SANITIZE_ADDRESS)               \
    && !defined(TAVRIN_SANITIZE_THREAD)
#define TAVRIN_KERNEL_CLONES_V3 __attribute__((target_clones("arch=x86-64-v3", "default")))
#define TAVRIN_KERNEL_CLONES_FMA __attribute__((target_clones("fma", "default")))
#define TAVRIN_KERNEL_O3 __attribute__((optimize("O3")))
#else
#define TAVRIN_KERNEL_CLONES_V3
#define TAVRIN_KERNEL_CLONES_FMA
#define TAVRIN_KERNEL_O3
#endif

namespace Platform::Foundation {

// Whether the processor converts half precision (F16C) and the system keeps AVX registers (what the F16C
// forms use). Read from CPUID: clang 16's __builtin_cpu_supports does not know "f16c".
inline bool cpuSupportsF16C()
{
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
#else
    return false;
#endif
}

} // namespace Platform::Foundation
