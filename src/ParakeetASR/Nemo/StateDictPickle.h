// StateDictPickle.h - reads the pickle a state dict is saved as (protocol 2) without running anything:
// only the opcodes that saving a state dict writes, and only the globals that name an ordered dict,
// the tensor rebuilder and the tensor storages. Anything else is refused with the opcode or global named.
//
// A plain function over bytes; safe on any thread.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ParakeetASR::Nemo {

enum class StorageType { float32, float16, bfloat16, int64, int32 };

// Bytes per element of a storage type.
std::size_t storageElementSize(StorageType type);

// One tensor of the state dict: which storage holds it, where, and its shape (contiguous: any other
// stride is refused while reading).
struct StoredTensor {
    std::string name;
    std::string storageKey;
    StorageType type = StorageType::float32;
    std::int64_t storageElements = 0;
    std::int64_t offset = 0; // in elements
    Platform::Tensor::Shape shape;
    std::int64_t elements() const;
};

// The tensors in the pickle's order. Throws ModelFolderError naming `fileName` and what was refused:
// an opcode outside the set, a global outside the set, a call other than the two allowed, a malformed
// or truncated stream, a non-contiguous or out-of-range tensor record.
std::vector<StoredTensor> readStateDictPickle(std::span<const std::byte> bytes, const std::string& fileName);

} // namespace ParakeetASR::Nemo
