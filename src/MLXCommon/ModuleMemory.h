// ModuleMemory.h - how many bytes a network's parameters hold, and dropping them to unload it.
#pragma once

#include <cstdint>

namespace Platform::Tensor::nn {
class Module;
}

namespace MLXCommon {

// Sum of the byte sizes (element count x element size) of every parameter in the tree, frozen or
// not; 0 for a module without parameters. Same thread as the module's other users.
std::int64_t parameterMemoryBytes(const Platform::Tensor::nn::Module& module);

// Replaces every parameter of the tree by an empty one-axis array (no verification), so the
// weights' memory returns to the system once no other copy holds it. The module must be loaded
// again before use; afterwards parameterMemoryBytes() is 0.
void releaseParameters(Platform::Tensor::nn::Module& module);

} // namespace MLXCommon
