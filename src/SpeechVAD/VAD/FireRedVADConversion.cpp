// FireRedVADConversion.cpp - the sizes from the checkpoint's args, the weights checked against them,
// the normalisation folded into the first layer in double precision, the folder written aside and
// moved into place.
#include "SpeechVAD/VAD/FireRedVADConversion.h"

#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/VAD/FireRedVADModel.h"
#include "SpeechVAD/VAD/FireRedVADNativeNetwork.h"
#include "SpeechVAD/VAD/FireRedVADNetwork.h"
#include "SpeechVAD/VAD/KaldiCmvn.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace SpeechVAD::FireRedVADConversion {

namespace fs = std::filesystem;
using ParakeetASR::Networks::ModelFolderError;
using Platform::Tensor::Tensor;

namespace {

    constexpr std::string_view partialFolderName = ".fireredvad.partial";

    std::int64_t argument(const ParakeetASR::Nemo::TorchCheckpoint& checkpoint, const std::string& name)
    {
        const std::string label(checkpointFile);
        auto it = checkpoint.settings().find("args." + name);
        if (it == checkpoint.settings().end())
            throw ModelFolderError(label + ": holds no argument '" + name + "'");
        if (it->second.kind != ParakeetASR::Nemo::CheckpointSetting::Kind::integer)
            throw ModelFolderError(label + ": the argument '" + name + "' is not an integer");
        return it->second.integer;
    }

    FireRedVADDimensions dimensions(const ParakeetASR::Nemo::TorchCheckpoint& checkpoint)
    {
        const std::string label(checkpointFile);
        if (argument(checkpoint, "idim") != FireRedVADDimensions::featureSize)
            throw ModelFolderError(label + ": the argument 'idim' is " + std::to_string(argument(checkpoint, "idim"))
                + ", not " + std::to_string(FireRedVADDimensions::featureSize) + " filterbank bands");
        if (argument(checkpoint, "odim") != 1)
            throw ModelFolderError(label + ": the argument 'odim' is " + std::to_string(argument(checkpoint, "odim"))
                + ", not 1 (one speech probability)");
        std::map<std::string, std::string> sizes;
        for (const char* letter : { "H", "P", "R", "M", "N1", "N2", "S1", "S2" })
            sizes[letter] = std::to_string(argument(checkpoint, letter));
        try {
            return FireRedVADDimensions::fromMetadata(sizes);
        } catch (const std::invalid_argument& error) {
            throw ModelFolderError(label + ": the arguments do not make a network: " + error.what());
        }
    }

    // Every parameter, read and checked: the state dict must hold exactly these with these shapes.
    std::map<std::string, Tensor> weights(ParakeetASR::Nemo::TorchCheckpoint& checkpoint, const FireRedVADDimensions& d)
    {
        const std::string label(checkpointFile);
        const auto stored = checkpoint.describe();
        const auto parameters = d.parameters();
        for (const auto& [name, description] : stored) {
            if (std::none_of(
                    parameters.begin(), parameters.end(), [&](const auto& entry) { return entry.first == name; }))
                throw ModelFolderError(label + ": holds the tensor '" + name + "', which the network does not take");
        }
        std::map<std::string, Tensor> tensors;
        for (const auto& [name, shape] : parameters) {
            auto it = stored.find(name);
            if (it == stored.end())
                throw ModelFolderError(label + ": lacks the tensor '" + name + "'");
            if (it->second.shape != shape || !it->second.floating)
                throw ModelFolderError(
                    label + ": the tensor '" + name + "' is not a float tensor of the shape the arguments give");
            Tensor tensor = checkpoint.read(name).astype(Platform::Tensor::DType::f32);
            const std::vector<float> values = tensor.toFloats();
            if (!std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); }))
                throw ModelFolderError(label + ": the tensor '" + name + "' holds a value that is not finite");
            tensors.emplace(name, std::move(tensor));
        }
        return tensors;
    }

    // fc1(x') with x' = (x − mean) · istd is fc1'(x): W'[h][j] = W[h][j] · istd[j],
    // b'[h] = b[h] − Σ_j W[h][j] · mean[j] · istd[j].
    void foldNormalisation(std::map<std::string, Tensor>& tensors, const KaldiCmvn& cmvn, int hidden)
    {
        constexpr int bands = FireRedVADDimensions::featureSize;
        std::vector<float> weight = tensors.at("dfsmn.fc1.0.weight").toFloats();
        std::vector<float> bias = tensors.at("dfsmn.fc1.0.bias").toFloats();
        for (int h = 0; h < hidden; ++h) {
            double shift = 0.0;
            for (int j = 0; j < bands; ++j) {
                const std::size_t at = std::size_t(h) * bands + std::size_t(j);
                const double folded = double(weight[at]) * cmvn.inverseStd[std::size_t(j)];
                shift += folded * cmvn.means[std::size_t(j)];
                weight[at] = static_cast<float>(folded);
            }
            bias[std::size_t(h)] = static_cast<float>(double(bias[std::size_t(h)]) - shift);
        }
        for (float value : weight) {
            if (!std::isfinite(value))
                throw ModelFolderError(
                    std::string(cmvnFile) + ": folded into the input layer, it gives weights that are not finite");
        }
        tensors.at("dfsmn.fc1.0.weight") = Tensor::fromVector(weight, { hidden, bands });
        tensors.at("dfsmn.fc1.0.bias") = Tensor::fromVector(bias, { hidden });
    }

} // namespace

Platform::ModelRuntime::CompiledModelManifest manifest()
{
    Platform::ModelRuntime::CompiledModelManifest manifest;
    manifest.architecture = std::string(fireRedVADArchitecture);
    manifest.description = FireRedVADNativeNetwork::contract();
    manifest.weightFiles = { std::string(weightFileName) };
    return manifest;
}

void convert(const fs::path& repository, const fs::path& destination)
{
    const fs::path partial = destination / partialFolderName;
    const fs::path target = destination / FireRedVADModel::compiledFolderName;
    std::error_code error;
    try {
        fs::create_directories(destination);
        fs::remove_all(partial);
        fs::create_directories(partial);
    } catch (const fs::filesystem_error& failure) {
        throw ModelFolderError(destination.string() + ": cannot be written (" + failure.what() + ")");
    }
    try {
        {
            ParakeetASR::Nemo::TorchCheckpoint checkpoint(repository / checkpointFile, std::string(checkpointFile));
            const FireRedVADDimensions sizes = dimensions(checkpoint);
            std::map<std::string, Tensor> tensors = weights(checkpoint, sizes);
            const KaldiCmvn cmvn
                = KaldiCmvn::read(repository / cmvnFile, FireRedVADDimensions::featureSize, std::string(cmvnFile));
            foldNormalisation(tensors, cmvn, sizes.H);
            Platform::Tensor::Safetensors::save(partial / weightFileName, tensors, sizes.toMetadata());
            manifest().write(partial);
        }
        fs::remove_all(target);
        fs::rename(partial, target);
    } catch (const ModelFolderError&) {
        fs::remove_all(partial, error);
        throw;
    } catch (const std::exception& failure) {
        // The weights or model.json could not be written.
        fs::remove_all(partial, error);
        throw ModelFolderError(destination.string() + ": cannot be written (" + failure.what() + ")");
    }
}

} // namespace SpeechVAD::FireRedVADConversion
