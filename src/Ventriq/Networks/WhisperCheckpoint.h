// WhisperCheckpoint.h - a public Whisper checkpoint folder, read and checked.
//
// The folder holds config.json, the weights as model.safetensors or as shards listed by
// model.safetensors.index.json, and optionally generation_config.json (alignment heads) and
// tokenizer.json. Nothing outside the folder is read: shard names must be plain file names that
// resolve inside it. Reading blocks on the disk; any thread.
#pragma once

#include "Platform/Tensor/Tensor.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace Ventriq::Networks {

struct WhisperCheckpoint {
    WhisperDimensions dimensions;
    // Every encoder and decoder tensor, named without the "model." prefix, in its stored element type.
    std::map<std::string, Platform::Tensor::Tensor> tensors;
    // tokenizer.json of the folder, when it has one.
    std::optional<std::filesystem::path> tokenizerFile;

    // Reads and checks a checkpoint folder. Throws WhisperCheckpointError naming the file and, where one is
    // at fault, the tensor (missing file, malformed configuration or index, a shard outside the folder, a
    // missing tensor, a shape that disagrees with the configuration) or SafetensorsError naming the weight
    // file (truncated or malformed).
    static WhisperCheckpoint read(const std::filesystem::path& folder);
};

} // namespace Ventriq::Networks
