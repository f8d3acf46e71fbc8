// StateDictPickle.h - reads the pickle a checkpoint is saved as (protocol 2) without running anything:
// only the opcodes that saving a state dict and its hyper-parameters writes, and only the globals that
// name an ordered dict, the tensor rebuilder, the tensor storages and the few plain classes published
// checkpoints keep beside their weights (argument namespaces, task specifications, version strings).
// Those objects stay inert data. Anything else is refused with the opcode or global named.
//
// A plain function over bytes; safe on any thread.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <cstddef>
#include <cstdint>
#include <map>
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
    // The product of the shape; throws ModelFolderError when it does not fit.
    std::int64_t elements() const;
};

// A plain value kept beside the state dict (a hyper-parameter, a name, a version).
struct CheckpointSetting {
    enum class Kind { none, boolean, integer, real, text };
    Kind kind = Kind::none;
    std::int64_t integer = 0; // boolean, integer
    double real = 0.0;
    std::string text;
};

struct CheckpointPickle {
    std::vector<StoredTensor> tensors;
    // Every plain value outside the state dict by its dotted path: "args.H", "hyper_parameters.lstm.
    // hidden_size", "pyannote.audio.specifications.classes.0". An object gives its attributes, an enum
    // member or a version its value.
    std::map<std::string, CheckpointSetting> settings;
};

// The state dict (the top level itself, or its `model_state_dict` / `state_dict` entry) and the
// settings around it. Throws ModelFolderError naming `fileName` and what was refused: an opcode or a
// global outside the set, a call other than the allowed ones, a malformed or truncated stream, a
// non-contiguous or out-of-range tensor record.
CheckpointPickle readCheckpointPickle(std::span<const std::byte> bytes, const std::string& fileName);

// The tensors alone, in the pickle's order.
std::vector<StoredTensor> readStateDictPickle(std::span<const std::byte> bytes, const std::string& fileName);

} // namespace ParakeetASR::Nemo
