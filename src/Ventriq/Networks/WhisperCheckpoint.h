// WhisperCheckpoint.h - a public Whisper checkpoint folder, read and checked.
//
// The folder holds config.json, the weights as model.safetensors or as shards listed by
// model.safetensors.index.json, and optionally generation_config.json (alignment heads) and the
// tokenizer files. Nothing outside the folder is read: shard names must be plain file names, and no
// file may be a link that leads out of the folder. Reading blocks on the disk; any thread.
#pragma once

#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/Tensor.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ventriq::Networks {

// The tokenizer files a checkpoint may carry; a variant folder keeps those present so it loads offline.
inline constexpr std::array<std::string_view, 8> whisperTokenizerFiles { "tokenizer.json", "tokenizer_config.json",
    "vocab.json", "merges.txt", "normalizer.json", "added_tokens.json", "special_tokens_map.json",
    "preprocessor_config.json" };

// One tensor of a checkpoint: the weight file that holds it and its place in that file.
struct WhisperCheckpointTensor {
    std::filesystem::path file;
    Platform::Tensor::SafetensorsEntry entry;
};

// A checkpoint's configuration and weight headers, without the weights: enough to check it in full and
// then copy it one tensor at a time.
struct WhisperCheckpointIndex {
    WhisperDimensions dimensions;
    // Every tensor of the weight files, named without the "model." prefix.
    std::map<std::string, WhisperCheckpointTensor> tensors;
    // The tokenizer files present in the folder: file name to real location (inside the folder).
    std::map<std::string, std::filesystem::path> tokenizerFiles;

    // Reads and checks config.json, generation_config.json and the weight files' headers: every tensor
    // the network needs is there with its shape and a float type; and the tokenizer files against the
    // engine's limits (each at most 64 MB, tokenizer.json a tokenizer the engine loads,
    // tokenizer_config.json a JSON object). Throws as WhisperCheckpoint::read.
    static WhisperCheckpointIndex inspect(const std::filesystem::path& folder);
};

struct WhisperCheckpoint {
    WhisperDimensions dimensions;
    // Every encoder and decoder tensor, named without the "model." prefix, in its stored element type.
    std::map<std::string, Platform::Tensor::Tensor> tensors;
    // tokenizer.json of the folder, when it has one.
    std::optional<std::filesystem::path> tokenizerFile;

    // Reads and checks a checkpoint folder. Throws WhisperCheckpointError naming the file and, where one is
    // at fault, the tensor (missing file, malformed configuration or index, a shard or link outside the
    // folder, a missing tensor, a shape that disagrees with the configuration) or SafetensorsError naming
    // the weight file (truncated or malformed).
    static WhisperCheckpoint read(const std::filesystem::path& folder);
};

} // namespace Ventriq::Networks
