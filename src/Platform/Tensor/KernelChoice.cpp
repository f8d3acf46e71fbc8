// KernelChoice.cpp - the CPUID checks of the 8-bit kernels and the setting that caps them.
#include "Platform/Tensor/KernelChoice.h"

#include "Platform/Foundation/Logger.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace Platform::Tensor {

namespace {

    // The families this processor runs, one bit each (a processor may have AVX-512 VNNI without AVX-VNNI).
    unsigned detected()
    {
        unsigned families = 1u << int(Int8Instructions::none);
#if defined(__x86_64__)
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            return families;
        families |= 1u << int(Int8Instructions::avx2);
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __builtin_cpu_supports also checks that the system saves the wide registers.
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 11)) != 0
            && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            families |= 1u << int(Int8Instructions::avx512Vnni);
        if (__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 4)) != 0)
            families |= 1u << int(Int8Instructions::avxVnni);
#endif
        return families;
    }

    Int8Instructions setting()
    {
        const char* value = std::getenv("TAVRIN_CPU_KERNEL");
        if (!value || !*value)
            return Int8Instructions::avx512Vnni;
        if (const auto named = int8InstructionsNamed(value))
            return *named;
        Foundation::Logger("org.tavrin.tensor", "Kernels")
            .warning("TAVRIN_CPU_KERNEL names no kernel family; the processor's best runs");
        return Int8Instructions::avx512Vnni;
    }

    Int8Instructions cap()
    {
        static const Int8Instructions fromSetting = setting();
        return fromSetting;
    }

    std::atomic<int> g_limit { int(Int8Instructions::avx512Vnni) };

} // namespace

std::optional<Int8Instructions> int8InstructionsNamed(std::string_view name)
{
    if (name == "avx512vnni")
        return Int8Instructions::avx512Vnni;
    if (name == "vnni")
        return Int8Instructions::avxVnni;
    if (name == "avx2")
        return Int8Instructions::avx2;
    if (name == "float32")
        return Int8Instructions::none;
    return std::nullopt;
}

Int8Instructions int8Instructions()
{
    static const unsigned families = detected();
    int best = std::min(int(cap()), g_limit.load(std::memory_order_relaxed));
    while ((families & (1u << best)) == 0)
        --best;
    return Int8Instructions(best);
}

void limitInt8Instructions(Int8Instructions limit) { g_limit.store(int(limit), std::memory_order_relaxed); }

bool avx512KernelsAllowed()
{
    return cap() == Int8Instructions::avx512Vnni
        && g_limit.load(std::memory_order_relaxed) == int(Int8Instructions::avx512Vnni);
}

} // namespace Platform::Tensor
