// KernelChoice.h - which 8-bit product kernels run: the best the processor offers, or a lower family forced
// by TAVRIN_CPU_KERNEL (read once, at first use: "avx512vnni", "vnni", "avx2" or "float32") or by a test or
// benchmark through limitInt8Instructions(), so every kernel can be tested and measured on one machine.
//
// A family below avx512Vnni also keeps the other kernels off AVX-512 (the attention blocks, Parakeet's float
// panels), as on a desktop that has only AVX2 or AVX-VNNI. Networks pick some kernels when they load, so a
// family is forced before loading them. Any thread.
#pragma once

#include <optional>
#include <string_view>

namespace Platform::Tensor {

// In order of preference; `none` is the float32 path (no 8-bit products).
enum class Int8Instructions { none, avx2, avxVnni, avx512Vnni };

// What this processor offers (CPUID with the system's register support), capped by the setting and the limit.
Int8Instructions int8Instructions();
// Overrides the choice for tests and benchmarks (never above what the processor or the setting allows).
void limitInt8Instructions(Int8Instructions limit);
// The family TAVRIN_CPU_KERNEL names (empty when unset or unknown: no cap).
std::optional<Int8Instructions> int8InstructionsNamed(std::string_view name);
// Whether kernels may use AVX-512 (the processor still has to have it): not under a lower family.
bool avx512KernelsAllowed();

} // namespace Platform::Tensor
