// SafetensorsWeights.h - loads a model folder's "model.safetensors" into a network.
#pragma once

#include "Platform/Tensor/nn/Module.h"

#include <filesystem>

namespace SpeechVAD {

// Replaces every parameter of `module` with the array of the same dotted name in
// <folder>/model.safetensors. Every parameter must be present with exactly its shape; names the
// network does not have are ignored. Nothing changes unless all of them fit. Blocks on the disk: not
// on the main thread. Throws MLXCommon::WeightLoadingError (noWeightsFound, with the file's path)
// when the file is missing, Platform::Tensor::SafetensorsError when it cannot be read or is
// malformed (truncated, offsets outside the data, ...), and Platform::Tensor::nn::UpdateError
// (missingKey or shapeMismatch, naming the parameter) when the weights do not fit the network.
void loadSafetensorsWeights(Platform::Tensor::nn::Module& module, const std::filesystem::path& folder);

// The two halves of the above, for networks whose sizes come from their weights: the file's arrays
// (throws as above for a missing or unreadable file), then those arrays into the network (all or none).
Platform::Tensor::nn::ParameterMap readSafetensorsWeights(const std::filesystem::path& folder);
void loadSafetensorsWeights(Platform::Tensor::nn::Module& module, const Platform::Tensor::nn::ParameterMap& parameters);

} // namespace SpeechVAD
