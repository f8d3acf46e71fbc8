// KernelFamilies.h - the product kernel families this processor runs, for tests that check every one of them
// (Platform/Tensor/KernelChoice), and a scope that forces one.
#pragma once

#include "Platform/Tensor/KernelChoice.h"

#include <string>
#include <vector>

namespace Tavrin::Testing {

// Forces `family` for its lifetime; active() says whether this processor (and TAVRIN_CPU_KERNEL) allows it.
class ForcedKernel {
public:
    explicit ForcedKernel(Platform::Tensor::Int8Instructions family)
        : m_family(family)
    {
        Platform::Tensor::limitInt8Instructions(family);
    }
    ~ForcedKernel() { Platform::Tensor::limitInt8Instructions(Platform::Tensor::Int8Instructions::avx512Vnni); }
    ForcedKernel(const ForcedKernel&) = delete;
    ForcedKernel& operator=(const ForcedKernel&) = delete;

    bool active() const { return Platform::Tensor::int8Instructions() == m_family; }

private:
    Platform::Tensor::Int8Instructions m_family;
};

inline std::string kernelName(Platform::Tensor::Int8Instructions family)
{
    using Platform::Tensor::Int8Instructions;
    switch (family) {
    case Int8Instructions::avx512Vnni:
        return "avx512vnni";
    case Int8Instructions::avxVnni:
        return "vnni";
    case Int8Instructions::avx2:
        return "avx2";
    case Int8Instructions::none:
        break;
    }
    return "float32";
}

// Every family the processor runs, best first, ending with float32 (no 8-bit products).
inline std::vector<Platform::Tensor::Int8Instructions> kernelFamilies()
{
    using Platform::Tensor::Int8Instructions;
    std::vector<Int8Instructions> families;
    for (const Int8Instructions family :
        { Int8Instructions::avx512Vnni, Int8Instructions::avxVnni, Int8Instructions::avx2, Int8Instructions::none })
        if (ForcedKernel(family).active())
            families.push_back(family);
    return families;
}

} // namespace Tavrin::Testing
