// ModuleMemory.cpp - parameter byte counts and release.
#include "MLXCommon/ModuleMemory.h"

#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/nn/Module.h"

namespace MLXCommon {

using Platform::Tensor::Tensor;
using Platform::Tensor::nn::Module;

// Sums the bytes of a module's parameters, or swaps them for empty tensors to give up their
// storage.
std::int64_t parameterMemoryBytes(const Module& module)
{
    std::int64_t bytes = 0;
    for (const auto& [name, tensor] : module.filterMap(Module::validParameter))
        bytes += static_cast<std::int64_t>(tensor.nbytes());
    return bytes;
}

void releaseParameters(Module& module)
{
    const auto emptied = module.filterMap(Module::validParameter, [](const Tensor&) { return Tensor::zeros({ 0 }); });
    // Unverified, since the empty shapes differ from the old ones; the cache is cleared only after
    // the old tensors are replaced.
    module.update(emptied, Platform::Tensor::nn::Verify::none);
    Platform::Tensor::clearCache();
}

} // namespace MLXCommon
