// CommonWeightLoader.h - reads safetensors weights into one dictionary and copies named weights
// into layers.
//
// Stateless; any thread, as long as the layers written to are not used meanwhile. Reading throws
// (see each function); applying never throws: missing entries are skipped and present ones are
// written unverified (a wrong shape shows up only when the layer runs).
#pragma once

#include "Platform/Tensor/nn/Module.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Platform::Tensor::nn {
class QuantizedLinear;
}

namespace MLXCommon {

class PreQuantizedEmbedding;
class QuantizedMLP;

// Full dotted parameter name, as stored in the files -> array.
using WeightDictionary = Platform::Tensor::nn::ParameterMap;

class CommonWeightLoader {
public:
    CommonWeightLoader() = delete;

    // Every array of one file whose extension is ".safetensors". Throws
    // Platform::Tensor::SafetensorsError for any other extension or an unreadable/malformed file.
    static WeightDictionary loadWeights(const std::filesystem::path& file);

    // Every array of every "*.safetensors" entry of `folder` (extension matched case-sensitively,
    // hidden entries included, in listing order; a later file wins a repeated name). Index files
    // are not consulted: all shards present are read. With a prefix, only names starting with it
    // are kept, losing it when `stripPrefix` is set. Throws std::filesystem::filesystem_error when
    // the folder cannot be listed, WeightLoadingError (noWeightsFound) when no file matches, and
    // SafetensorsError when a file cannot be read; nothing partial is returned.
    static WeightDictionary loadAllWeights(const std::filesystem::path& folder,
        const std::optional<std::string>& prefix = std::nullopt, bool stripPrefix = false);

    // "<prefix>.weight" and "<prefix>.bias" -> "weight", "bias".
    static void applyLinearWeights(
        Platform::Tensor::nn::Module& module, const std::string& prefix, const WeightDictionary& weights);
    // "<prefix>.weight" -> "weight".
    static void applyWeight(
        Platform::Tensor::nn::Module& module, const std::string& prefix, const WeightDictionary& weights);
    // ".weight", ".scales", ".biases", ".bias".
    static void applyQuantizedLinearWeights(
        Platform::Tensor::nn::QuantizedLinear& layer, const std::string& prefix, const WeightDictionary& weights);
    // ".weight", ".bias"; with `transpose`, [out, in, kernel] becomes [out, kernel, in].
    static void applyConvWeights(Platform::Tensor::nn::Module& module, const std::string& prefix,
        const WeightDictionary& weights, bool transpose);
    // ".weight", ".bias"; with `transpose`, [in, out, kernel] becomes [out, kernel, in].
    static void applyTransposedConvWeights(Platform::Tensor::nn::Module& module, const std::string& prefix,
        const WeightDictionary& weights, bool transpose);
    // The quantized-linear entries under ".gate_proj", ".up_proj" and ".down_proj".
    static void applyQuantizedMLPWeights(QuantizedMLP& mlp, const std::string& prefix, const WeightDictionary& weights);
    // ".weight", ".scales", ".biases".
    static void applyEmbeddingWeights(
        PreQuantizedEmbedding& embedding, const std::string& prefix, const WeightDictionary& weights);
};

} // namespace MLXCommon
