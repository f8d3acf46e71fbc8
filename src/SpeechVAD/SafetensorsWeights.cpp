// SafetensorsWeights.cpp - a weight file into a network, all parameters or none.
#include "SpeechVAD/SafetensorsWeights.h"

#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/Module.h"

namespace SpeechVAD {

namespace fs = std::filesystem;

Platform::Tensor::nn::ParameterMap readSafetensorsWeights(const fs::path& folder)
{
    const fs::path file = folder / "model.safetensors";
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        throw MLXCommon::WeightLoadingError::noWeightsFound(file);
    Platform::Tensor::SafetensorsFile contents = Platform::Tensor::Safetensors::load(file);
    return Platform::Tensor::nn::ParameterMap(
        std::make_move_iterator(contents.tensors.begin()), std::make_move_iterator(contents.tensors.end()));
}

void loadSafetensorsWeights(Platform::Tensor::nn::Module& module, const Platform::Tensor::nn::ParameterMap& parameters)
{
    // A parameter the file lacks, or one of another shape, would leave a network that runs and answers
    // nonsense: both refuse the whole file.
    module.update(
        parameters, Platform::Tensor::nn::Verify::allModelKeysSet | Platform::Tensor::nn::Verify::shapeMismatch);
}

void loadSafetensorsWeights(Platform::Tensor::nn::Module& module, const fs::path& folder)
{
    loadSafetensorsWeights(module, readSafetensorsWeights(folder));
}

} // namespace SpeechVAD
