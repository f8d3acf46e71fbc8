// CommonWeightLoader.cpp - safetensors folders into dictionaries, dictionaries into layers.
#include "MLXCommon/CommonWeightLoader.h"

#include "MLXCommon/PreQuantizedEmbedding.h"
#include "MLXCommon/QuantizedMLP.h"
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/QuantizedLinear.h"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace MLXCommon {

using Platform::Tensor::Tensor;
using Platform::Tensor::nn::Module;
using Platform::Tensor::nn::Verify;

namespace {

    // Copies "<prefix><suffix>" to each parameter name, transforming the weight when asked; updates
    // the module unverified when anything was found.
    void applyEntries(Module& module, const std::string& prefix, const WeightDictionary& weights,
        std::initializer_list<std::pair<const char*, const char*>> entries,
        const std::function<Tensor(const Tensor&)>& transformWeight = {})
    {
        WeightDictionary found;
        for (const auto& [suffix, name] : entries) {
            // The suffix brings its own dot, so the prefix must not end in one: "enc.fc" finds
            // "enc.fc.weight".
            const auto entry = weights.find(prefix + suffix);
            if (entry == weights.end())
                continue;
            // The transform is kept from the bias, because the convolution callers pass a
            // three-axis permutation. An empty function tests false, and the weight is then stored
            // as found.
            const bool isWeight = std::string_view(name) == "weight";
            found.insert_or_assign(name, isWeight && transformWeight ? transformWeight(entry->second) : entry->second);
        }
        // One update carries all the entries found; with none, the module is left untouched.
        if (!found.empty())
            module.update(found, Verify::none);
    }

} // namespace

WeightDictionary CommonWeightLoader::loadWeights(const std::filesystem::path& file)
{
    // Checked before the file is opened. A file named just ".safetensors" has an empty extension
    // and is refused too.
    if (file.extension() != ".safetensors")
        throw Platform::Tensor::SafetensorsError(
            Platform::Tensor::SafetensorsError::Kind::unreadable, file, "the file name does not end in .safetensors");
    return Platform::Tensor::Safetensors::load(file).tensors;
}

WeightDictionary CommonWeightLoader::loadAllWeights(
    const std::filesystem::path& folder, const std::optional<std::string>& prefix, bool stripPrefix)
{
    // Paths are collected before any file is read, so a folder without weights fails early.
    // Subfolders are not searched, and the listing order is unspecified, so shards should not rely
    // on it to settle a repeated name.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".safetensors")
            files.push_back(entry.path());
    if (files.empty())
        throw WeightLoadingError::noWeightsFound(folder);

    WeightDictionary all;
    for (const auto& file : files)
        for (auto& [name, tensor] : Platform::Tensor::Safetensors::load(file).tensors)
            all.insert_or_assign(name, tensor);
    if (!prefix)
        return all;

    // The prefix is compared as plain text, not by dotted parts: "enc" also keeps "encoder.x".
    // Stripping removes exactly its characters, so "model." turns "model.fc.weight" into
    // "fc.weight", while "model" would leave ".fc.weight".
    WeightDictionary kept;
    for (auto& [name, tensor] : all) {
        if (!name.starts_with(*prefix))
            continue;
        kept.insert_or_assign(stripPrefix ? name.substr(prefix->size()) : name, tensor);
    }
    return kept;
}

void CommonWeightLoader::applyLinearWeights(Module& module, const std::string& prefix, const WeightDictionary& weights)
{
    // Either entry may be absent; a layer without a stored bias just gets its weight.
    applyEntries(module, prefix, weights, { { ".weight", "weight" }, { ".bias", "bias" } });
}

void CommonWeightLoader::applyWeight(Module& module, const std::string& prefix, const WeightDictionary& weights)
{
    applyEntries(module, prefix, weights, { { ".weight", "weight" } });
}

void CommonWeightLoader::applyQuantizedLinearWeights(
    Platform::Tensor::nn::QuantizedLinear& layer, const std::string& prefix, const WeightDictionary& weights)
{
    // ".biases" and ".bias" are separate entries matched by full name, so neither stands in for
    // the other.
    applyEntries(layer, prefix, weights,
        { { ".weight", "weight" }, { ".scales", "scales" }, { ".biases", "biases" }, { ".bias", "bias" } });
}

void CommonWeightLoader::applyConvWeights(
    Module& module, const std::string& prefix, const WeightDictionary& weights, bool transpose)
{
    // Stays empty without `transpose`, which makes applyEntries() store the weight unchanged.
    std::function<Tensor(const Tensor&)> transform;
    // Swaps the last two axes: [8, 4, 3] becomes [8, 3, 4]. The weight must have three axes.
    if (transpose)
        transform = [](const Tensor& w) { return w.permute({ 0, 2, 1 }); };
    applyEntries(module, prefix, weights, { { ".weight", "weight" }, { ".bias", "bias" } }, transform);
}

void CommonWeightLoader::applyTransposedConvWeights(
    Module& module, const std::string& prefix, const WeightDictionary& weights, bool transpose)
{
    std::function<Tensor(const Tensor&)> transform;
    // Moves the first axis to the end: 4 inputs, 8 outputs and kernel 3, stored as [4, 8, 3],
    // become [8, 3, 4].
    if (transpose)
        transform = [](const Tensor& w) { return w.permute({ 1, 2, 0 }); };
    applyEntries(module, prefix, weights, { { ".weight", "weight" }, { ".bias", "bias" } }, transform);
}

void CommonWeightLoader::applyQuantizedMLPWeights(
    QuantizedMLP& mlp, const std::string& prefix, const WeightDictionary& weights)
{
    // Prefixes nest: "layers.0.mlp" leads to "layers.0.mlp.gate_proj.weight". Each projection is
    // applied on its own, so one with no entries keeps its parameters while the others are
    // updated.
    applyQuantizedLinearWeights(mlp.gateProj(), prefix + ".gate_proj", weights);
    applyQuantizedLinearWeights(mlp.upProj(), prefix + ".up_proj", weights);
    applyQuantizedLinearWeights(mlp.downProj(), prefix + ".down_proj", weights);
}

void CommonWeightLoader::applyEmbeddingWeights(
    PreQuantizedEmbedding& embedding, const std::string& prefix, const WeightDictionary& weights)
{
    // No ".bias" is looked up here, unlike for a quantized linear layer; such an entry is ignored.
    applyEntries(
        embedding, prefix, weights, { { ".weight", "weight" }, { ".scales", "scales" }, { ".biases", "biases" } });
}

} // namespace MLXCommon
