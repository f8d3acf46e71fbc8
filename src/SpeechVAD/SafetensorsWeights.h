// SafetensorsWeights.h - loads a model folder's "model.safetensors" into a network.
#pragma once

#include <filesystem>

namespace Platform::Tensor::nn {
class Module;
}

namespace SpeechVAD {

// Replaces every parameter of `module` with the array of the same dotted name in
// <folder>/model.safetensors. Every parameter must be present with exactly its shape; names the
// network does not have are ignored. Nothing changes unless all of them fit. Blocks on the disk: not
// on the main thread. Throws MLXCommon::WeightLoadingError (noWeightsFound, with the file's path)
// when the file is missing, Platform::Tensor::SafetensorsError when it cannot be read or is
// malformed (truncated, offsets outside the data, ...), and Platform::Tensor::nn::UpdateError
// (missingKey or shapeMismatch, naming the parameter) when the weights do not fit the network.
void loadSafetensorsWeights(Platform::Tensor::nn::Module& module, const std::filesystem::path& folder);

} // namespace SpeechVAD
