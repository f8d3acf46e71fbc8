// ParakeetModelFolder.cpp - checks a checkpoint against its configuration and writes the three compiled
// networks, the vocabulary and the recogniser's configuration.
#include "ParakeetASR/Networks/ParakeetModelFolder.h"

#include "ParakeetASR/Networks/ModelFolderError.h"
#include "ParakeetASR/Networks/NetworkWeights.h"
#include "ParakeetASR/Networks/ParakeetArchitectures.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Platform/Tensor/Quantization.h"
#include "Platform/Tensor/Safetensors.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <fstream>
#include <sstream>

namespace ParakeetASR::Networks::ParakeetModelFolder {

namespace {

    using Platform::Tensor::DType;
    using Platform::Tensor::Tensor;

    constexpr std::uintmax_t maxVocabularySize = 64 << 20;
    const std::string checkpointWeightsFileName = "model.safetensors";
    const std::string configFileName = "config.json";
    const std::string vocabularyFileName = "vocab.json";

    std::string describe(const Platform::Tensor::Shape& shape)
    {
        return Platform::ModelRuntime::MLMultiArray::describeShape(shape);
    }

    // The checkpoint file `name`, which must be a regular file whose real path lies inside the folder.
    std::filesystem::path insideFolder(const std::filesystem::path& folder, const std::string& name)
    {
        std::error_code error;
        const auto root = std::filesystem::canonical(folder, error);
        if (error)
            throw ModelFolderError(folder.string() + ": not a readable folder");
        const auto path = std::filesystem::canonical(root / name, error);
        if (error || !std::filesystem::is_regular_file(path))
            throw ModelFolderError(name + ": missing from the checkpoint folder " + folder.string());
        const auto relative = path.lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..")
            throw ModelFolderError(name + ": lies outside the checkpoint folder");
        return path;
    }

    std::string readText(const std::filesystem::path& path, std::uintmax_t limit)
    {
        const std::string name = path.filename().string();
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error)
            throw ModelFolderError(name + ": cannot be read (" + error.message() + ")");
        if (size > limit)
            throw ModelFolderError(name + ": larger than " + std::to_string(limit) + " bytes");
        std::ifstream stream(path, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        if (!stream)
            throw ModelFolderError(name + ": cannot be read");
        return text.str();
    }

    // An id as the recogniser reads vocabulary names: optional sign, decimal digits, nothing else.
    bool isTokenId(const std::string& name)
    {
        std::size_t start = name.starts_with('+') || name.starts_with('-') ? 1 : 0;
        if (start == name.size() || name.size() - start > 18)
            return false;
        return name.find_first_not_of("0123456789", start) == std::string::npos;
    }

    void checkVocabulary(const std::string& text, int vocabulary)
    {
        nlohmann::json json;
        try {
            json = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& error) {
            throw ModelFolderError(vocabularyFileName + ": not valid JSON (" + error.what() + ")");
        }
        if (!json.is_object())
            throw ModelFolderError(vocabularyFileName + ": not a JSON object of id to piece");
        int tokens = 0;
        for (const auto& [name, piece] : json.items()) {
            if (!piece.is_string())
                throw ModelFolderError(vocabularyFileName + ": the piece of '" + name + "' is not text");
            if (isTokenId(name))
                ++tokens;
        }
        if (tokens != vocabulary)
            throw ModelFolderError(vocabularyFileName + ": holds " + std::to_string(tokens)
                + " tokens but the joint network scores " + std::to_string(vocabulary) + " tokens besides the blank");
    }

    // Inference needs neither the batch-norm step counters nor the front end's stored buffers.
    bool isNetworkTensor(const std::string& name)
    {
        const bool network = name.starts_with("encoder.") || name.starts_with("decoder.") || name.starts_with("joint.");
        return network && !name.ends_with(".num_batches_tracked");
    }

    bool isMatrix(const std::string& name)
    {
        static const std::array<std::string, 13> suffixes { ".linear1.weight", ".linear2.weight", ".linear_q.weight",
            ".linear_k.weight", ".linear_v.weight", ".linear_out.weight", ".linear_pos.weight",
            ".pointwise_conv1.weight", ".pointwise_conv2.weight", "pre_encode.out.weight", "joint.enc.weight",
            "joint.pred.weight", "joint.joint_net.2.weight" };
        if (name.find("lstm.weight_") != std::string::npos)
            return true;
        for (const std::string& suffix : suffixes) {
            if (name.ends_with(suffix))
                return true;
        }
        return false;
    }

    // Every stored value must be finite and within float16's range (so the quantiser's ranges fit a float
    // too): a NaN would reach the quantiser's integer conversion, and a value beyond float16 turns
    // infinite when stored; either silences the network without an error.
    std::optional<std::string> valueProblem(const Tensor& tensor)
    {
        if (!allFinite(tensor))
            return "holds a value that is not finite";
        if (tensor.dtype() == DType::f16 || allFinite(tensor.astype(DType::f16)))
            return std::nullopt;
        return "holds a value beyond float16's range";
    }

    // Adds one checkpoint tensor to a network's weights in the stored format.
    void store(std::map<std::string, Tensor>& network, const std::string& name, const Tensor& tensor,
        WeightFormat format, const std::string& weightsFile)
    {
        if (const auto problem = valueProblem(tensor))
            throw ModelFolderError(weightsFile + ": tensor '" + name + "' " + *problem);
        const std::int64_t outputs = tensor.shape().empty() ? 1 : tensor.shape()[0];
        const std::int64_t inputs = outputs > 0 ? tensor.size() / outputs : 0;
        if (format == WeightFormat::int8 && isMatrix(name) && inputs % 4 == 0 && inputs > 0) {
            const Tensor matrix = tensor.astype(DType::f32).reshape({ outputs, inputs });
            Platform::Tensor::QuantizedWeights quantized
                = Platform::Tensor::quantize(matrix, static_cast<int>(inputs), 8);
            const std::string stem = NetworkWeights::quantizationStem(name);
            network[name] = std::move(quantized.weight);
            network[stem + ".scales"] = std::move(quantized.scales);
            network[stem + ".biases"] = std::move(quantized.biases);
            return;
        }
        network[name] = tensor.astype(DType::f16);
    }

    void writeText(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.flush();
        if (!stream)
            throw ModelFolderError(path.filename().string() + ": cannot be written to " + path.parent_path().string());
    }

} // namespace

void write(const CheckpointConfig& config, std::map<std::string, Tensor> weights, const std::string& vocabularyJson,
    const std::filesystem::path& destination, WeightFormat format)
{
    TensorsInMemory source(std::move(weights), checkpointWeightsFileName);
    write(config, source, vocabularyJson, destination, format);
}

void write(const CheckpointConfig& config, TensorSource& source, const std::string& vocabularyJson,
    const std::filesystem::path& destination, WeightFormat format, const std::string& configurationName)
{
    const std::string& weightsFile = source.fileName();
    const auto expected = config.expectedTensors();
    const auto held = source.describe();
    for (const auto& [name, shape] : expected) {
        auto it = held.find(name);
        if (it == held.end())
            throw ModelFolderError(weightsFile + ": tensor '" + name + "' is missing");
        if (it->second.shape != shape)
            throw ModelFolderError(weightsFile + ": tensor '" + name + "' has shape " + describe(it->second.shape)
                + " but " + configurationName + " gives " + describe(shape));
        if (!it->second.floating)
            throw ModelFolderError(weightsFile + ": tensor '" + name + "' is not floating-point");
    }
    for (const auto& [name, description] : held) {
        if (isNetworkTensor(name) && !expected.contains(name))
            throw ModelFolderError(
                weightsFile + ": tensor '" + name + "' has no place in the model " + configurationName + " describes");
    }
    checkVocabulary(vocabularyJson, config.vocabulary);

    struct Network {
        const char* folder;
        const char* prefix;
        Platform::ModelRuntime::CompiledModelManifest manifest;
        std::map<std::string, std::string> metadata;
    };
    const int durations = static_cast<int>(config.durations.size());
    Network networks[] = {
        { "encoder.mlmodelc", "encoder.", encoderManifest(config.bands, config.width),
            { { "xscaling", config.scaleInput ? "true" : "false" } } },
        { "decoder.mlmodelc", "decoder.", decoderManifest(config.predictionLayers, config.predictionHidden), {} },
        { "joint.mlmodelc", "joint.",
            jointManifest(config.width, config.predictionHidden, config.vocabulary + 1, durations), {} },
    };
    try {
        for (Network& network : networks) {
            // One network's converted weights at a time; each checkpoint tensor is dropped once stored.
            std::map<std::string, Tensor> weights;
            for (const auto& [name, shape] : expected) {
                if (!name.starts_with(network.prefix))
                    continue;
                Tensor tensor = source.read(name);
                if (tensor.shape() != shape)
                    throw ModelFolderError(weightsFile + ": tensor '" + name + "' changed shape while read");
                store(weights, name, tensor, format, weightsFile);
            }
            const auto folder = destination / network.folder;
            std::filesystem::create_directories(folder);
            network.manifest.write(folder);
            Platform::Tensor::Safetensors::save(folder / std::string(weightFileName), weights, network.metadata);
        }
    } catch (const Platform::Tensor::SafetensorsError& error) {
        throw ModelFolderError(error.what());
    } catch (const Platform::ModelRuntime::MLModelError& error) {
        throw ModelFolderError(error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        throw ModelFolderError(destination.string() + ": cannot be written (" + error.what() + ")");
    }
    writeText(destination / vocabularyFileName, vocabularyJson);
    writeText(destination / configFileName, config.recogniserConfigJson() + "\n");
}

std::string vocabularyJson(const std::vector<std::string>& pieces)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (std::size_t id = 0; id < pieces.size(); ++id)
        json[std::to_string(id)] = pieces[id];
    return json.dump(1);
}

void make(const std::filesystem::path& checkpoint, const std::filesystem::path& destination, WeightFormat format)
{
    const auto configFile = insideFolder(checkpoint, configFileName);
    const auto weightFile = insideFolder(checkpoint, checkpointWeightsFileName);
    const auto vocabularyFile = insideFolder(checkpoint, vocabularyFileName);
    const CheckpointConfig config = CheckpointConfig::read(configFile);
    const std::string vocabulary = readText(vocabularyFile, maxVocabularySize);
    Platform::Tensor::SafetensorsFile contents;
    try {
        contents = Platform::Tensor::Safetensors::load(weightFile, Platform::Tensor::UnsupportedTypes::skip);
    } catch (const Platform::Tensor::SafetensorsError& error) {
        throw ModelFolderError(error.what());
    }
    // Values checked before anything is written (the writer checks each as it goes, after earlier networks).
    for (const auto& [name, tensor] : contents.tensors) {
        const auto problem = isNetworkTensor(name) ? valueProblem(tensor) : std::nullopt;
        if (problem)
            throw ModelFolderError(checkpointWeightsFileName + ": tensor '" + name + "' " + *problem);
    }
    TensorsInMemory source(std::move(contents.tensors), checkpointWeightsFileName);
    write(config, source, vocabulary, destination, format);
}

} // namespace ParakeetASR::Networks::ParakeetModelFolder
