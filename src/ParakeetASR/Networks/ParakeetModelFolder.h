// ParakeetModelFolder.h - turns a Parakeet-TDT checkpoint into the model folder the recogniser loads.
//
// The checkpoint folder holds model.safetensors (the weights under the checkpoint's own tensor names:
// encoder.pre_encode.*, encoder.layers.N.*, decoder.prediction.*, joint.*), config.json (its
// configuration) and vocab.json (token id to piece). The model folder holds encoder.mlmodelc/,
// decoder.mlmodelc/, joint.mlmodelc/ (each model.json and model.safetensors), vocab.json and
// config.json (the recogniser's fifteen members). Used by tools/make-parakeet-model, tests and the
// benchmark; blocks on the disk, any thread.
#pragma once

#include "ParakeetASR/Networks/CheckpointConfig.h"
#include "ParakeetASR/Networks/TensorSource.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ParakeetASR::Networks::ParakeetModelFolder {

enum class WeightFormat {
    // Every weight in float16.
    float16,
    // Matrices as 8-bit codes with a scale and an offset per output; the rest in float16.
    int8,
};

// Checks the checkpoint folder completely, then writes `destination` (created when missing; files of
// the same names replaced). Reads only model.safetensors, config.json and vocab.json, and only when
// they lie inside the checkpoint folder. Throws ModelFolderError naming the file and the tensor or
// member at fault: a missing file, a missing or misshapen tensor, a tensor the configuration has no
// place for, a weight that is not finite or lies beyond float16's range, a configuration that
// disagrees with the weights or that the recogniser cannot run, a vocabulary whose size differs from
// the joint network's token count, a truncated or malformed file; nothing is written then.
void make(const std::filesystem::path& checkpoint, const std::filesystem::path& destination, WeightFormat format);

// Writes the model folder for weights already in memory (checkpoint names) and a vocabulary text.
// Checks as make() does.
void write(const CheckpointConfig& config, std::map<std::string, Platform::Tensor::Tensor> weights,
    const std::string& vocabularyJson, const std::filesystem::path& destination, WeightFormat format);

// The same from a source read one tensor at a time: every tensor's name and shape is checked before
// any is read, and each tensor's values as it is read (a refused value leaves the networks written
// before it: write into a folder discarded on failure). At most one network's converted weights are
// held at once. Tensors outside the three networks (the front end's buffers, batch-norm step
// counters) are left out. `configurationName` is the file the configuration came from, for messages.
void write(const CheckpointConfig& config, TensorSource& source, const std::string& vocabularyJson,
    const std::filesystem::path& destination, WeightFormat format,
    const std::string& configurationName = "config.json");

// The recogniser's vocab.json for pieces in id order ("<id>": piece).
std::string vocabularyJson(const std::vector<std::string>& pieces);

} // namespace ParakeetASR::Networks::ParakeetModelFolder
